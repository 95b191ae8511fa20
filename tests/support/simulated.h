// Seeded data sets for the tests: the simulator's files, without its report on standard output.
#pragma once

#include <gtest/gtest.h>

#include "simulate/simulate.h"

inline void simulate_quietly(const SimConfig &c)
{
    testing::internal::CaptureStdout();
    run_simulate(c);
    testing::internal::GetCapturedStdout();
}
