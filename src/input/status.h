// The outcome of a reader. Readers neither print nor stop the run: a fault comes back as the
// one console message that run control prints before it stops the run.
#pragma once

#include <string>
#include <utility>

struct InputStatus {
    std::string error;  // "" when the reader succeeded; else the message, newline included
    bool ok() const { return error.empty(); }
};

// Thrown inside the readers at the first fault and turned into an InputStatus by their
// public functions, so that a fault deep in a parser unwinds in one step.
struct InputFault {
    std::string text;
};

// Throws an InputFault with the formatted text.
[[noreturn]] void throw_fault(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Runs f and returns its fault, if any, as a status.
template <class F> InputStatus catch_faults(F &&f)
{
    try {
        f();
    } catch (InputFault &e) {
        return {std::move(e.text)};
    }
    return {};
}
