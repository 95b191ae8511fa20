// Runs a loader with standard output captured: the console text and whether it stopped the run.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "numeric/fatal.h"

struct Captured {
    std::string out;
    bool stopped = false;
};

template <class F> Captured capture_run(F &&f)
{
    Captured c;
    testing::internal::CaptureStdout();
    try {
        f();
    } catch (const FatalExit &e) {
        c.stopped = true;
        EXPECT_TRUE(e.stop_message);
    }
    c.out = testing::internal::GetCapturedStdout();
    return c;
}

// Replaces every '@' of a message template by the file's path.
inline std::string with_path(std::string text, const std::string &path)
{
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
    return text;
}
