// Runs a loader with standard output captured: the console text, followed by the message of
// the error that stopped the run as main would print it on standard output, and whether it
// stopped the run.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "numeric/error.h"

struct Captured {
    std::string out;
    bool stopped = false;
};

template <class F> Captured capture_run(F &&f)
{
    Captured c;
    std::string message;
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (const kovra::Error &e) {
        c.stopped = true;
        EXPECT_TRUE(e.stop_message);
        EXPECT_NE(e.out, kovra::ErrorOut::error_stream);
        message = e.text;
    }
    c.out = testing::internal::GetCapturedStdout() + message;
    return c;
}

// The text of the error that f stops the run with; "" when f returns.
template <class F> std::string error_text(F &&f)
{
    try {
        f();
    } catch (const kovra::Error &e) {
        return e.text;
    }
    return "";
}

// Replaces every '@' of a message template by the file's path.
inline std::string with_path(std::string text, const std::string &path)
{
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
    return text;
}
