// The eight-lane logarithm against the library's, on the arguments the logistic fits give
// it (exp(eta) + 1 for every eta) and where its reduction changes branch.
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/lane_log.h"

namespace {

// Checks lane_log on xs, eight at a time: within 2^-50 of log(x) relative to it (the worst
// seen is near 2^-51; callers allow 16 x 2^-52).
void expect_close(const std::vector<double> &xs)
{
    for (size_t at = 0; at + 8 <= xs.size(); at += 8) {
        LaneVec x, got;
        load(x, &xs[at]);
        lane_log(x, got);
        for (int l = 0; l < 8; l++) {
            const double want = std::log(xs[at + l]);
            ASSERT_LE(std::fabs(got[l] - want), 0x1p-50 * std::fabs(want))
                << "x " << xs[at + l] << ": " << got[l] << " against " << want;
        }
    }
}

TEST(LaneLog, WithinItsBoundOfTheLibraryLog)
{
    std::vector<double> xs;
    // exp(eta) + 1 as the fits form it, from eta far below 0 (x rounds to 1) to the largest.
    for (double eta = -750.0; eta <= 709.0; eta += 0.000731) xs.push_back(std::exp(eta) + 1.0);
    // Both sides of sqrt(2), where the reduction halves m, and of every power of two.
    for (double x = std::sqrt(2.0), k = 0; k < 1000; k++) {
        xs.push_back(std::nextafter(x, 0.0));
        xs.push_back(x);
        xs.push_back(std::nextafter(x, 10.0));
        x = std::ldexp(x, 1);
    }
    for (int k = 0; k < 1023; k++) {
        const double p = std::ldexp(1.0, k);
        xs.push_back(std::nextafter(p, 0.0));
        xs.push_back(p);
        xs.push_back(std::nextafter(p, std::numeric_limits<double>::infinity()));
    }
    // Just above 1, where log(x) is about x - 1.
    for (int k = 1; k < 4000; k++) xs.push_back(1.0 + k * 0x1p-52);
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> unit(1.0, 2.0), wide(0.0, 700.0);
    for (int k = 0; k < 400000; k++) xs.push_back(unit(rng));
    for (int k = 0; k < 400000; k++) xs.push_back(std::exp(wide(rng)));
    xs.push_back(std::numeric_limits<double>::max());
    while (xs.size() % 8) xs.push_back(1.0);
    expect_close(xs);
}

TEST(LaneLog, InfinityAndNaNPassThrough)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double in[8] = {inf, nan, 1.0, 2.0, inf, 1.0, nan, 3.0};
    LaneVec x, got;
    load(x, in);
    lane_log(x, got);
    EXPECT_EQ(got[0], inf);
    EXPECT_TRUE(std::isnan(got[1]));
    EXPECT_EQ(got[2], 0.0);
    EXPECT_EQ(got[4], inf);
    EXPECT_TRUE(std::isnan(got[6]));
}

} // namespace
