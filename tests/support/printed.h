// Checks of numbers as the result files and logs print them.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

// A "%.<digits>E" text agrees with the reference value to its printed precision plus `tol`.
inline ::testing::AssertionResult printed_near(const std::string &text, double ref, int digits, double tol)
{
    const auto e = text.find('E');
    if (e == std::string::npos) return ::testing::AssertionFailure() << "not a number: '" << text << "'";
    const double printed = std::strtod(text.c_str(), nullptr);
    const int exponent = std::atoi(text.c_str() + e + 1);
    if (std::fabs(printed - ref) <= 0.5 * std::pow(10.0, exponent - digits) + tol)
        return ::testing::AssertionSuccess();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", ref);
    return ::testing::AssertionFailure() << text << " vs reference " << buf << " (tolerance " << tol << ")";
}

// The same to 1e-8 relative beyond the printed precision.
inline ::testing::AssertionResult printed_close(const std::string &text, double ref, int digits)
{
    return printed_near(text, ref, digits, 1e-8 * std::fabs(ref));
}
