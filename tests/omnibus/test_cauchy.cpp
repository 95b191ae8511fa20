// The Cauchy combination and ACAT-V against the Cauchy distribution's own tail and the normal
// tail of each variant's score.
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_math.h>
#include <gtest/gtest.h>

#include <cmath>

#include "omnibus/cauchy.h"
#include "support/set_reference.h"

namespace {

TEST(Cauchy, CombinesAsTheCauchyTail)
{
    const struct {
        std::vector<double> p, w;
    } cases[] = {
        {{0.5}, {1}},
        {{0.01, 0.02}, {1, 1}},
        {{0.3, 0.9, 0.04}, {1, 2, 0.5}},
        {{1e-3, 1e-3, 1e-3}, {1, 1, 1}},
        {{1e-12, 0.7}, {1, 1}},
    };
    for (const auto &c : cases) {
        double T = 0, W = 0;
        for (size_t i = 0; i < c.p.size(); i++) T += c.w[i] / std::tan(c.p[i] * M_PI), W += c.w[i];
        const double expected = gsl_cdf_cauchy_Q(T / W, 1.0);
        EXPECT_NEAR(cauchy_combine(static_cast<int>(c.p.size()), c.p.data(), c.w.data()), expected, 1e-9 * expected);
    }
}

TEST(Cauchy, TailRules)
{
    // One p-value comes back as itself, down to the smallest, where 1 / (p pi) stands in
    // for the tangent and the upper tail keeps its digits.
    for (double p : {0.5, 0.1, 1e-3, 1e-14, 1e-16, 1e-40, 1e-300}) {
        const double w = 1.0;
        // (between 1e-15 and 1e-12 the tangent keeps only its absolute digits)
        EXPECT_NEAR(cauchy_combine(1, &p, &w), p, 1e-10 * p + 1e-16) << p;
    }
    // Equal small p-values combine to the same value.
    const double tiny[] = {1e-20, 1e-20}, ones[] = {1, 1};
    EXPECT_NEAR(cauchy_combine(2, tiny, ones), 1e-20, 1e-30);
    // A p-value of 1 enters as 1 - 1e-15: finite, and pulls the result towards 1.
    const double with_one[] = {1.0, 0.5};
    const double pw = cauchy_combine(2, with_one, ones);
    EXPECT_TRUE(pw > 0.99 && pw < 1.0) << pw;
    // A p-value of 0 decides; weight 0 leaves a p-value out; nothing left is not computed.
    const double zero[] = {0.0, 0.5};
    EXPECT_EQ(cauchy_combine(2, zero, ones), 0.0);
    const double some[] = {0.01, 0.5}, half[] = {1, 0};
    EXPECT_NEAR(cauchy_combine(2, some, half), 0.01, 1e-12);
    const double none[] = {0, 0};
    EXPECT_EQ(cauchy_combine(2, some, none), 99.0);
}

TEST(Cauchy, AcatvWeightsEachVariantsScoreTest)
{
    const std::vector<double> U = {2.0, -0.5, 0.0, 4.0}, maf = {0.01, 0.003, 0.02, 0.04};
    RowTable V({{1.5, 0.2, 0, 0.1}, {0.2, 0.8, 0, 0}, {0, 0, 0, 0}, {0.1, 0, 0, 2.0}});
    std::vector<double> wsq(4), psnp(4);
    for (int i = 0; i < 4; i++) wsq[i] = std::pow(25 * std::pow(1 - maf[i], 24), 2);
    const double p = acat_v(4, U.data(), V.get(), maf.data(), wsq.data(), psnp.data());
    double T = 0, W = 0;
    for (int i = 0; i < 4; i++) {
        if (i == 2) {
            EXPECT_EQ(psnp[i], 99.0);  // no variance: left out
            continue;
        }
        const double pi = std::erfc(std::fabs(U[i]) / std::sqrt(2 * V.data[i][i]));
        EXPECT_NEAR(psnp[i], pi, 1e-12 * pi);
        const double w = wsq[i] * maf[i] * (1 - maf[i]);
        T += w * std::tan((0.5 - pi) * M_PI), W += w;
    }
    EXPECT_NEAR(p, gsl_cdf_cauchy_Q(T / W, 1.0), 1e-9 * p);
}

} // namespace
