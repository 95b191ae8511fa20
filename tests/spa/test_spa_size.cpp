// Size of the saddlepoint p-values on null data: traits of 1% and 5% cases drawn from a
// covariate alone, rare variants drawn independently of them. The share of p-values below
// 1e-3 and 1e-4 must lie in the binomial 99% interval of its nominal level, which the normal
// p-values of the same scores leave by far (some 15 times too many below 1e-3 at 1% cases).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include "numeric/matrix.h"
#include "nullmodel/nullmodel.h"
#include "spa/spa.h"

namespace {

// The binomial 99% interval of the count of n draws below alpha: [lo, hi] with at most 0.5%
// of the mass on either side.
void binomial_interval(double alpha, unsigned n, unsigned &lo, unsigned &hi)
{
    lo = 0;
    while (gsl_cdf_binomial_P(lo, alpha, n) < 0.005) lo++;
    hi = lo;
    while (gsl_cdf_binomial_Q(hi, alpha, n) > 0.005) hi++;
}

struct Counts {
    unsigned tests = 0, spa[2] = {0, 0}, normal[2] = {0, 0};
};

// R traits of N subjects, M rare variants scored against each.
Counts null_counts(uint64_t seed, double cases, int R, int M, int N)
{
    const int D = 2;
    std::mt19937_64 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    DMat z(0, N - 1, 0, D - 1);
    DVec y(0, N - 1), centerY(0, N - 1), v(0, N - 1), mu(0, N - 1), beta(0, D - 1);
    DMat Iz(0, D - 1, 0, D - 1);
    std::vector<double> S(N, 0.0), SZ(D), b(D), g(2 * N);
    std::vector<int> places;
    const double intercept = std::log(cases / (1 - cases)) - 0.125;  // mean of exp(0.5 x) is e^0.125
    const double levels[2] = {1e-3, 1e-4};
    Counts c;
    for (int r = 0; r < R; r++) {
        for (int i = 0; i < N; i++) {
            z[i][0] = 1.0;
            z[i][1] = normal(gen);
            y[i] = unif(gen) < 1.0 / (1.0 + std::exp(-(intercept + 0.5 * z[i][1]))) ? 1.0 : 0.0;
        }
        logisticReg_v0(N, D, y, z.get(), beta);
        score_yz_gamma(N, D, y, z.get(), beta, centerY, v, Iz);
        for (int i = 0; i < N; i++) mu[i] = y[i] - centerY[i];
        for (int m = 0; m < M; m++) {
            // The carriers of a variant of MAF maf under Hardy-Weinberg, drawn as their count and
            // their places.
            const double maf = 0.001 + 0.009 * unif(gen);
            const double carrier = 1 - (1 - maf) * (1 - maf), two = maf * maf / carrier;
            for (int i : places) S[i] = 0.0;
            places.clear();
            const int carriers = std::binomial_distribution<int>(N, carrier)(gen);
            std::uniform_int_distribution<int> place(0, N - 1);
            while (static_cast<int>(places.size()) < carriers) {
                const int i = place(gen);
                if (S[i] != 0.0) continue;
                S[i] = unif(gen) < two ? 2.0 : 1.0;
                places.push_back(i);
            }
            if (carriers == 0) continue;
            double U, V;
            const double Z = score_stat(N, D, y, S.data(), z.get(), centerY, v, Iz.get(), SZ.data(), &U, &V);
            const double p = asymptotic_pvalue(Z);
            if (p > 1.0) continue;
            const double p_spa = spa_score_pvalue(N, D, S.data(), z.get(), Iz.get(), SZ.data(), mu, U, V, p,
                                                  b.data(), g.data());
            c.tests++;
            for (int k = 0; k < 2; k++) {
                c.spa[k] += p_spa < levels[k];
                c.normal[k] += p < levels[k];
            }
        }
    }
    return c;
}

TEST(SpaSize, NullSharesWithinBinomialInterval)
{
    const double levels[2] = {1e-3, 1e-4};
    for (double cases : {0.01, 0.05}) {
        const Counts c = null_counts(cases == 0.01 ? 101 : 105, cases, 20, 10000, 2000);
        for (int k = 0; k < 2; k++) {
            unsigned lo, hi;
            binomial_interval(levels[k], c.tests, lo, hi);
            SCOPED_TRACE(testing::Message() << "cases " << cases << " level " << levels[k] << " tests " << c.tests
                                            << " interval [" << lo << ", " << hi << "] saddlepoint " << c.spa[k]
                                            << " normal " << c.normal[k]);
            std::printf("%.0f%% cases, p < %g: %u tests, 99%% interval [%u, %u]; saddlepoint %u, normal %u\n",
                        100 * cases, levels[k], c.tests, lo, hi, c.spa[k], c.normal[k]);
            EXPECT_GE(c.spa[k], lo);
            EXPECT_LE(c.spa[k], hi);
            EXPECT_GT(c.normal[k], hi);
        }
    }
}

} // namespace
