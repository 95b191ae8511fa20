// The mixture tails SKAT-O takes: two terms from their density, and tails far below Davies'
// reach, against closed forms and the Imhof reference.
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_math.h>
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

// The contour integral on both sides of the mean, against chi-squares of 3 and 4 degrees
// (equal terms) and the Imhof reference, from the far lower tail to the far upper one; its
// reported error bounds the real one. So close to the mean that the path nears the pole, it
// declines.
TEST(MixtureTail, ContourOnBothSidesOfTheMean)
{
    const struct {
        std::vector<double> lambda;
        double q;
    } cases[] = {{{0.5, 0.5, 0.5, 0.5}, 0.05}, {{0.5, 0.5, 0.5, 0.5}, 1.5}, {{0.5, 0.5, 0.5, 0.5}, 2.5},
                 {{0.5, 0.5, 0.5, 0.5}, 100}, {{2, 2, 2}, 0.01},  {{2, 2, 2}, 4},
                 {{2, 2, 2}, 700},          {{3, 0.4, 0.05}, 1}, {{3, 0.4, 0.05}, 20}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "r " << c.lambda.size() << " q " << c.q);
        const int r = static_cast<int>(c.lambda.size());
        const double l = c.lambda[0];
        double expected = r == 4   ? std::exp(-c.q / (2 * l)) * (1 + c.q / (2 * l))
                          : r == 3 && c.lambda[1] == l ? gsl_cdf_chisq_Q(c.q / l, 3.0)
                                                       : ref_mixture_tail(c.lambda, c.q);
        double err = 0;
        const double p = mixture_tail_contour(c.lambda.data(), r, c.q, &err);
        EXPECT_NEAR(p, expected, 1e-9 * std::min(expected, 1 - expected) + 1e-13);
        EXPECT_LE(std::fabs(p - expected), err + 1e-13);
    }
    double err = 0;
    EXPECT_EQ(mixture_tail_contour(std::vector<double>{1, 1}.data(), 2, 2.0, &err), -1.0);
}

// P(5 X1 + 0.001 X2 > 60) integrated over the small term, whose chi-square is v^2: the large
// term's tail is smooth in v.
double small_term_integral()
{
    gsl_function F{[](double v, void *) {
                       const double rest = (60 - 0.001 * v * v) / 5;
                       return 2 * std::exp(-0.5 * v * v) / std::sqrt(2 * M_PI) * gsl_cdf_chisq_Q(rest, 1.0);
                   },
                   nullptr};
    gsl_integration_workspace *w = gsl_integration_workspace_alloc(200);
    double result = 0, abserr = 0;
    gsl_integration_qag(&F, 0, std::sqrt(60000.0), 1e-16, 1e-12, 200, GSL_INTEG_GAUSS61, w, &result, &abserr);
    gsl_integration_workspace_free(w);
    return result;
}

// One term 5000 times the other: the small term's tail climbs from 0 to 1 in a narrow spike at
// the end of the dominant term's integral, which the quadrature used to step over (5.32006e-4
// where the truth is 5.32063e-4). Both the Davies-side path and the contour integral.
TEST(MixtureTail, DominantTermKeepsTheSpikeAtTheEnd)
{
    const std::vector<double> lambda{5, 0.001};
    const double expected = small_term_integral();
    EXPECT_NEAR(expected, 5.32063e-4, 1e-9);
    MixtureWork w;
    int fault = 0;
    EXPECT_NEAR(mixture_tail_davies(2, lambda.data(), 60, 1e-9, 1e-6, w, &fault), expected, 1e-6 * expected);
    EXPECT_EQ(fault, 0);
    EXPECT_NEAR(tail(lambda, 60, 1e-9, 1e-6), expected, 1e-6 * expected);
}

} // namespace
