// Console text of a call that must stop the run through kill_KOVRA.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "numeric/fatal.h"

template <class F> std::string stop_output(F &&f)
{
    testing::internal::CaptureStdout();
    bool stopped = false;
    try {
        f();
    } catch (const FatalExit &) {
        stopped = true;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(stopped) << "the run went on; console:\n" << out;
    return out;
}
