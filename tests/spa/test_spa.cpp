// The saddlepoint kernel: its root against a plain bisection, and its tails against the exact
// distribution of sum g_i (Y_i - mu_i) enumerated over every outcome of a small sample.
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/gamma.h"
#include "numeric/matrix.h"
#include "nullmodel/nullmodel.h"
#include "spa/saddle.h"
#include "spa/spa.h"

namespace {

// An unbalanced sample: probabilities around `rate`, and a variable that is a few carriers'
// genotypes less a covariate-like shift, as the covariate adjustment leaves it.
struct Sample {
    std::vector<double> g, mu;
};

Sample make_sample(uint32_t seed, int N, double rate, int carriers)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    Sample s;
    for (int i = 0; i < N; i++) {
        const double eta = std::log(rate / (1 - rate)) + 0.5 * normal(gen);
        s.mu.push_back(1.0 / (1.0 + std::exp(-eta)));
        const double genotype = i < carriers ? 1.0 + (i % 3 == 0) : 0.0;
        s.g.push_back(genotype - 0.05 * (1.0 + 0.3 * normal(gen)));
    }
    return s;
}

double variance(const Sample &s)
{
    double V = 0.0;
    for (size_t i = 0; i < s.g.size(); i++) V += s.g[i] * s.g[i] * s.mu[i] * (1 - s.mu[i]);
    return V;
}

// A sample whose variable takes values spread over (0, 2] on a grid of 1/256 (dosages), so
// that U has no coarse lattice; probabilities around `rate`.
Sample make_dosage_sample(uint32_t seed, int N, double rate)
{
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_int_distribution<int> grid(1, 512);
    Sample s;
    for (int i = 0; i < N; i++) {
        s.mu.push_back(1.0 / (1.0 + std::exp(-(std::log(rate / (1 - rate)) + 0.5 * normal(gen)))));
        s.g.push_back(grid(gen) / 256.0);
    }
    return s;
}

// P(U >= u) and P(U <= -u) from the exact distribution of sum_i g_i Y_i, convolved subject by
// subject on the grid of 1/256.
void exact_tails(const Sample &s, double u, double &upper, double &lower)
{
    double mean = 0.0;
    long top = 0;
    for (size_t i = 0; i < s.g.size(); i++) mean += s.g[i] * s.mu[i], top += std::lround(256 * s.g[i]);
    std::vector<double> p(static_cast<size_t>(top) + 1, 0.0);
    p[0] = 1.0;
    long reach = 0;
    for (size_t i = 0; i < s.g.size(); i++) {
        const long k = std::lround(256 * s.g[i]);
        reach += k;
        for (long x = reach; x >= 0; x--) p[x] = (1 - s.mu[i]) * p[x] + (x >= k ? s.mu[i] * p[x - k] : 0.0);
    }
    upper = lower = 0.0;
    for (long x = 0; x <= top; x++) {
        const double U = x / 256.0 - mean;
        if (U >= u) upper += p[x];
        if (U <= -u) lower += p[x];
    }
}

// The saddlepoint equation of every subject term by term.
saddle::TermSet terms_of(const Sample &s) { return {static_cast<long>(s.g.size()), s.g.data(), s.mu.data()}; }

double slope_at(const Sample &s, double t) { return saddle::cumulants(terms_of(s), saddle::Series{}, t).K1; }

double root_of(const std::vector<double> &g, const std::vector<double> &mu, double u)
{
    return saddle::root({static_cast<long>(g.size()), g.data(), mu.data()}, saddle::Series{}, u);
}

double bisect_root(const Sample &s, double u)
{
    double lo = -1.0, hi = 1.0;
    while (slope_at(s, lo) > u) lo *= 2;
    while (slope_at(s, hi) < u) hi *= 2;
    for (int it = 0; it < 200; it++) {
        const double mid = 0.5 * (lo + hi);
        if (mid == lo || mid == hi) break;
        (slope_at(s, mid) < u ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

TEST(SpaRoot, MatchesBisection)
{
    for (uint32_t seed : {1u, 2u, 3u}) {
        const Sample s = make_sample(seed, 500, 0.02, 12);
        const double sd = std::sqrt(variance(s));
        for (double z : {-6.0, -3.0, -0.5, 0.5, 2.5, 4.0, 8.0, 15.0}) {
            const double u = z * sd, t = root_of(s.g, s.mu, u);
            EXPECT_NEAR(t, bisect_root(s, u), 1e-14 * std::fmax(1.0, std::fabs(t))) << "seed " << seed << " z " << z;
        }
    }
}

TEST(SpaRoot, OutsideTheRangeOfTheScore)
{
    const std::vector<double> g = {1.0, -0.5, 0.0}, mu = {0.1, 0.2, 0.3};
    // U ranges over [-0.1 - 0.4, 0.9 + 0.1].
    EXPECT_TRUE(std::isnan(root_of(g, mu, 1.0)));
    EXPECT_TRUE(std::isnan(root_of(g, mu, -0.6)));
    EXPECT_EQ(root_of(g, mu, 0.0), 0.0);
    // Its ends have the probability of the outcomes that reach them.
    EXPECT_NEAR(spa_tail(3, g.data(), mu.data(), 1.0), 0.1 * 0.8, 1e-15);
    EXPECT_NEAR(spa_tail(3, g.data(), mu.data(), -0.5), 0.9 * 0.2, 1e-15);
}

// With few cases the score is skewed: its normal tail is off by a factor of 30 and more at
// z = 5, while the saddlepoint tail stays within a fraction of a percent (its error is of the
// order of 1/N).
TEST(SpaTail, AgreesWithExactDistribution)
{
    for (int N_subjects : {150, 600}) {
        const Sample s = make_dosage_sample(static_cast<uint32_t>(N_subjects), N_subjects, 0.03);
        const long N = static_cast<long>(s.g.size());
        const double sd = std::sqrt(variance(s));
        for (double z : {2.5, 3.5, 5.0}) {
            double upper, lower;
            exact_tails(s, z * sd, upper, lower);
            const double spa_upper = spa_tail(N, s.g.data(), s.mu.data(), z * sd);
            const double spa_lower = spa_tail(N, s.g.data(), s.mu.data(), -z * sd);
            SCOPED_TRACE(testing::Message() << "N " << N << " z " << z << " exact " << upper << " " << lower
                                            << " spa " << spa_upper << " " << spa_lower);
            EXPECT_NEAR(spa_upper / upper, 1.0, 0.01);
            if (lower > 0) {
                EXPECT_NEAR(spa_lower / lower, 1.0, 0.01);
            }
            const double normal = 0.5 * std::erfc(z / std::sqrt(2.0));
            if (z == 5.0) {
                EXPECT_GT(upper / normal, 10.0);
            }
            const double two_sided = spa_pvalue(N, s.g.data(), s.mu.data(), z * sd, sd * sd, 0.0);
            EXPECT_DOUBLE_EQ(two_sided, spa_upper + spa_lower);
        }
    }
}

TEST(SpaPvalue, NormalBelowTheCutoff)
{
    const Sample s = make_sample(5, 300, 0.02, 8);
    const long N = static_cast<long>(s.g.size());
    const double sd = std::sqrt(variance(s));
    const double u = 1.99 * sd, normal = gammq(0.5, 0.5 * 1.99 * 1.99);
    EXPECT_EQ(spa_pvalue(N, s.g.data(), s.mu.data(), u, sd * sd, normal), normal);
    EXPECT_EQ(spa_pvalue(N, s.g.data(), s.mu.data(), -u, sd * sd, normal), normal);
    EXPECT_EQ(spa_pvalue(N, s.g.data(), s.mu.data(), u, 0.0, normal), normal);
    // Just above it the tails take over, and the sign of u does not matter.
    const double above = spa_pvalue(N, s.g.data(), s.mu.data(), 2.01 * sd, sd * sd, 0.0);
    EXPECT_GT(above, 0.0);
    EXPECT_EQ(above, spa_pvalue(N, s.g.data(), s.mu.data(), -2.01 * sd, sd * sd, 0.0));
}

// Variant m of a seeded series, written into S (N): MAFs from 0.001 to 0.4; a third of the
// variants favour cases and a tenth hold dosages; with `missing`, in a seventh 2% of the
// subjects hold the fill value 2 maf of a missing genotype. Returns the MAF.
double draw_variant(int m, std::mt19937_64 &gen, const DVec &y, bool missing, std::vector<double> &S)
{
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    const double maf = m % 3 == 0 ? 0.001 + 0.01 * unif(gen) : m % 3 == 1 ? 0.01 + 0.04 * unif(gen) : 0.4 * unif(gen);
    for (size_t i = 0; i < S.size(); i++) {
        const double f = std::fmin(0.9, (m % 3 == 0 && y[static_cast<long>(i)] == 1.0 ? 6.0 : 1.0) * maf);
        S[i] = (unif(gen) < f) + (unif(gen) < f);
        if (missing && m % 7 == 0 && unif(gen) < 0.02) S[i] = 2 * maf;
        if (m % 10 == 0 && S[i] > 0) S[i] = 2.0 * unif(gen);
    }
    return maf;
}

// spa_score_pvalue takes the non-carriers through their cumulant series where its bound allows:
// its p-values stay within 1e-4 of those of every subject term by term, for rare, low-frequency
// and common variants, dosages, and scores up to p = 1e-30, with three covariates.
TEST(SpaScorePvalue, SeriesForNonCarriersMatchesFullSaddlepoint)
{
    const int N = 3000, D = 4;
    std::mt19937_64 gen(77);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    DMat z(0, N - 1, 0, D - 1);
    DVec y(0, N - 1), centerY(0, N - 1), v(0, N - 1), mu(0, N - 1), beta(0, D - 1);
    DMat Iz(0, D - 1, 0, D - 1);
    for (int i = 0; i < N; i++) {
        z[i][0] = 1.0, z[i][1] = normal(gen), z[i][2] = unif(gen) < 0.5, z[i][3] = normal(gen);
        y[i] = unif(gen) < 1.0 / (1.0 + std::exp(-(-4.2 + 0.6 * z[i][1] + 0.5 * z[i][2]))) ? 1.0 : 0.0;
    }
    logisticReg_v0(N, D, y, z.get(), beta);
    score_yz_gamma(N, D, y, z.get(), beta, centerY, v, Iz);
    for (int i = 0; i < N; i++) mu[i] = y[i] - centerY[i];
    std::vector<double> S(N), SZ(D), b(D), g(2 * N), full(N);
    int checked = 0;
    for (int m = 0; m < 3000; m++) {
        const double maf = draw_variant(m, gen, y, false, S);
        double U, V;
        const double p = asymptotic_pvalue(score_stat(N, D, y, S.data(), z.get(), centerY, v, Iz.get(), SZ.data(), &U, &V));
        if (!(p < 0.0455) || p > 1.0) continue;
        spa_adjust(N, D, S.data(), z.get(), Iz.get(), SZ.data(), b.data(), full.data());
        const double reference = spa_pvalue(N, full.data(), mu, U, V, p);
        const double fast = spa_score_pvalue(N, D, S.data(), z.get(), Iz.get(), SZ.data(), mu, U, V, p, b.data(), g.data());
        EXPECT_NEAR(fast / reference, 1.0, 1e-4) << "variant " << m << " maf " << maf << " p " << reference;
        checked++;
    }
    EXPECT_GT(checked, 300);
}

// Subjects of equal covariates and probability counted as one term per value of the variable:
// the p-values of every subject term by term, up to rounding, for rare and common variants,
// the fill value of missing genotypes, and dosages (more values than the groups take); a
// continuous covariate leaves too many groups to count.
TEST(SpaScorePvalue, GroupedSumsMatchSubjectBySubject)
{
    const int N = 3000, D = 3;
    std::mt19937_64 gen(91);
    std::uniform_real_distribution<double> unif(0.0, 1.0);
    DMat z(0, N - 1, 0, D - 1);
    DVec y(0, N - 1), centerY(0, N - 1), v(0, N - 1), mu(0, N - 1), beta(0, D - 1);
    DMat Iz(0, D - 1, 0, D - 1);
    for (int i = 0; i < N; i++) {
        z[i][0] = 1.0, z[i][1] = unif(gen) < 0.5, z[i][2] = 40 + static_cast<int>(20 * unif(gen));
        y[i] = unif(gen) < 1.0 / (1.0 + std::exp(-(-4.0 + 0.5 * z[i][1] + 0.03 * (z[i][2] - 50)))) ? 1.0 : 0.0;
    }
    logisticReg_v0(N, D, y, z.get(), beta);
    score_yz_gamma(N, D, y, z.get(), beta, centerY, v, Iz);
    for (int i = 0; i < N; i++) mu[i] = y[i] - centerY[i];
    const SpaGroups groups = spa_groups(N, D, z.get(), mu);
    const SpaGroupView view = groups.view();
    ASSERT_GT(view.n, 0);
    for (int i = 0; i < N; i++) {
        const long f = view.first[view.of[i]];
        ASSERT_TRUE(mu[i] == mu[f] && z[i][1] == z[f][1] && z[i][2] == z[f][2]) << i;
    }

    std::vector<double> S(N), SZ(D), b(D), g(2 * N), counted_g(static_cast<size_t>(spa_scratch_size(N, view.n)));
    int checked = 0;
    for (int m = 0; m < 1500; m++) {
        const double maf = draw_variant(m, gen, y, true, S);
        double U, V;
        const double p = asymptotic_pvalue(score_stat(N, D, y, S.data(), z.get(), centerY, v, Iz.get(), SZ.data(), &U, &V));
        if (!(p < 0.0455) || p > 1.0) continue;
        const double each = spa_score_pvalue(N, D, S.data(), z.get(), Iz.get(), SZ.data(), mu, U, V, p, b.data(), g.data());
        const double counted = spa_score_pvalue(N, D, S.data(), z.get(), Iz.get(), SZ.data(), mu, U, V, p, b.data(),
                                                counted_g.data(), view);
        EXPECT_NEAR(counted / each, 1.0, 1e-10) << "variant " << m << " maf " << maf << " p " << each;
        checked++;
    }
    EXPECT_GT(checked, 150);

    for (int i = 0; i < N; i++) z[i][2] += 0.001 * unif(gen);
    EXPECT_EQ(spa_groups(N, D, z.get(), mu).view().n, 0);
}

} // namespace
