/*
 * Checks the upper incomplete gamma function gammq against closed forms, tabulated values and GSL,
 * then its behaviour at the limits: underflow to zero, arguments outside the domain and an
 * infinite argument. Failures are expected as a thrown kovra::Error, whose text tells the two
 * kinds apart.
 */
#include <cmath>

#include <gtest/gtest.h>
#include <gsl/gsl_cdf.h>

#include "numeric/error.h"
#include "numeric/gamma.h"

TEST(Gamma, TwoSidedNormalPValues)
{
    struct {
        double z, p;
    } cases[] = {
        {0, 1.0},
        {1, 0.3173105078629},
        {1.96, 0.0499957902964},
        {3, 0.0026997960633},
        {5, 5.733031437584e-07},
        {10, 1.52397060483e-23},
    };
    for (const auto &c : cases) {
        // The two-sided normal tail at z is the gamma tail with a = 1/2 and x = z * z / 2; z =
        // 1.96 gives x = 1.9208 and p near 0.05.
        double p = gammq(0.5, 0.5 * c.z * c.z);
        EXPECT_NEAR(p / c.p, 1.0, 5e-11) << "Z = " << c.z;
        EXPECT_NEAR(p, 2 * gsl_cdf_ugaussian_Q(c.z), 1e-13 * c.p + 1e-300) << "Z = " << c.z;
    }
    EXPECT_EQ(gammq(0.5, 0.0), 1.0);
}

TEST(Gamma, UnderflowNearTheEndOfTheDoubleRange)
{
    // Here x is 741.125, where the tail is a subnormal number or 0, hence the range instead of a
    // value. At Z = 40, x = 800 lies beyond even the subnormals.
    double tiny = gammq(0.5, 0.5 * 38.5 * 38.5);
    EXPECT_GE(tiny, 0.0);
    EXPECT_LT(tiny, 1e-320);
    EXPECT_EQ(gammq(0.5, 0.5 * 40 * 40), 0.0);
    EXPECT_EQ(gammq(0.5, 0.5 * 100 * 100), 0.0);
}

TEST(Gamma, SeriesAndFractionBranches)
{
    EXPECT_NEAR(gammq(1, 1), std::exp(-1.0), 1e-14);          // series: x < a + 1
    // x equals a + 1 exactly, the first point that no longer meets the series condition.
    EXPECT_NEAR(gammq(0.5, 1.5), std::erfc(std::sqrt(1.5)), 1e-14); // continued fraction
    EXPECT_NEAR(gammq(3, 10), gsl_cdf_chisq_Q(20, 6), 1e-14);
    EXPECT_NEAR(gammln(10), std::log(362880.0), 1e-12);
}

TEST(Gamma, InvalidArgumentsStop)
{
    for (auto args : {std::pair{0.5, -1.0}, std::pair{0.0, 1.0}, std::pair{-1.0, 1.0}}) {
        try {
            gammq(args.first, args.second);
            FAIL() << "gammq returned";
        } catch (const kovra::Error &e) {
            EXPECT_EQ(e.text, "Invalid arguments in routine gammp\n");
            EXPECT_NE(e.out, kovra::ErrorOut::error_stream);
            EXPECT_FALSE(e.stop_message);
        }
    }
}

TEST(Gamma, InfiniteArgumentExhaustsTheFraction)
{
    try {
        gammq(0.5, INFINITY);
        FAIL() << "gammq returned";
    } catch (const kovra::Error &e) {
        EXPECT_EQ(e.text, "A too large, ITMAX too small\n");
    }
}
