// The mixture tails SKAT-O takes: two terms from their density, and tails far below Davies'
// reach, against closed forms and the Imhof reference.
#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "omnibus/mixture_tail.h"
#include "support/set_reference.h"

namespace {

double tail(const std::vector<double> &lambda, double q, double acc, double rel)
{
    MixtureWork w;
    int fault = 0;
    return mixture_upper_tail(static_cast<int>(lambda.size()), lambda.data(), q, acc, rel, w, &fault);
}

// Two equal terms are a scaled chi-square of two degrees, exp(-q / (2 lambda)); two distinct
// ones are held to the Imhof reference. Below and above the mean, at an absolute tolerance
// and at one relative to the tail.
TEST(MixtureTail, TwoTermsFromTheirDensity)
{
    const struct {
        double l1, l2, q;
    } cases[] = {{2, 2, 0.1}, {2, 2, 3}, {2, 2, 40}, {0.3, 2, 0.1}, {2, 0.3, 1}, {2, 0.3, 10}, {2, 0.15, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.l1 << " " << c.l2 << " q " << c.q);
        const double expected = c.l1 == c.l2 ? std::exp(-c.q / (2 * c.l1)) : ref_mixture_tail({c.l1, c.l2}, c.q);
        EXPECT_NEAR(tail({c.l1, c.l2}, c.q, 1e-9, 1.0), expected, 1e-9);
        EXPECT_NEAR(tail({c.l1, c.l2}, c.q, 1e-6, 1e-6), expected, 1e-6 * expected + 1e-14);
    }
}

// Tails finer than any absolute tolerance keep their relative digits: four equal terms are a
// scaled chi-square of four degrees, whose tail is exp(-x / 2) (1 + x / 2).
TEST(MixtureTail, FarTailKeepsItsDigits)
{
    for (double x : {60.0, 150.0, 400.0}) {
        const double expected = std::exp(-x / 2) * (1 + x / 2);
        EXPECT_NEAR(tail({0.5, 0.5, 0.5, 0.5}, 0.5 * x, 1e-6, 1e-5), expected, 1e-5 * expected) << "x " << x;
    }
    const double three = gsl_cdf_chisq_Q(300.0, 3.0);
    EXPECT_NEAR(tail({2, 2, 2}, 600, 1e-6, 1e-5), three, 1e-5 * three);
}

} // namespace
