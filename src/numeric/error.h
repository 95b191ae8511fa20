// The one error of the programs: a message that ends the run, thrown by kernels, readers and
// run control and carried up as an exception to each program's main, which alone writes it
// and returns its exit status. Nothing below main prints an error. Tests catch it instead of
// losing the process.
#pragma once

#include <string>

namespace kovra {

// Where main writes an error's text.
enum class ErrorOut {
    console,       // standard output, and standard error too when it does not show standard output
    console_only,  // standard output alone
    both,          // standard output and standard error, whatever they show
    error_stream,  // standard error alone (the matrix toolkit's report)
};

// What raised an error, for the few callers that recover from one.
enum class ErrorKind {
    stop,             // anything that ends the run
    singular_matrix,  // an LU decomposition met a row of zeros (a separated logistic fit, say)
};

struct Error {
    std::string text;                  // written verbatim, newlines included; may be empty
    ErrorOut out = ErrorOut::console;
    bool stop_message = true;          // the run's stop message follows the text
    int status = 1;                    // the exit status
    ErrorKind kind = ErrorKind::stop;
};

} // namespace kovra

// The one routine that stops a run: raises e for main to write.
[[noreturn]] void kill_KOVRA(kovra::Error e);

// Stops the run with `text` on the console (see ErrorOut::console) and the stop message.
[[noreturn]] void kill_KOVRA(std::string text);

// As kill_KOVRA(text) with the printf-formatted text.
[[noreturn]] void kill_KOVRAf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Stops the run with the printf-formatted text on standard output alone and the stop message.
[[noreturn]] void kill_KOVRA_console_only(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Matrix toolkit report: three lines on standard error, status 1, no stop message.
[[noreturn]] void nrerror(const char *error_text, kovra::ErrorKind kind = kovra::ErrorKind::stop);
