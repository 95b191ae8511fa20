#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_randist.h>
#include <gtest/gtest.h>

#include "numeric/matrix.h"
#include "support/normal_maxima.h"
#include "vt/max_test.h"

namespace {

struct MaxResult {
    double T, pvalue;
    int inform;
};

MaxResult run_max(const std::vector<double> &U, const std::vector<std::vector<double>> &V)
{
    std::vector<const double *> rows;
    for (const auto &r : V) rows.push_back(r.data());
    MaxResult r{};
    max_test((int)U.size(), U.data(), rows.data(), &r.T, &r.pvalue, &r.inform);
    return r;
}

double two_sided(double z)
{
    return 2 * gsl_cdf_ugaussian_Q(std::fabs(z));
}

double integrate(double (*f)(double, void *), void *params, double a, double b)
{
    gsl_function fn{f, params};
    gsl_integration_workspace *w = gsl_integration_workspace_alloc(1000);
    double result = 0, err = 0;
    gsl_integration_qag(&fn, a, b, 0, 1e-12, 1000, GSL_INTEG_GAUSS41, w, &result, &err);
    gsl_integration_workspace_free(w);
    return result;
}

// The absolute accuracy that the last stage run for a p-value near p asks for.
double requested_accuracy(double p)
{
    if (p >= 0.1) return 0.01;
    if (p >= 1e-4 || p < 1e-6) return p / 100;
    return 1e-8;
}

DMat equicorrelated(int n, double rho)
{
    DMat s(1, n, 1, n);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) s[i][j] = i == j ? 1.0 : rho;
    return s;
}

} // namespace

TEST(MvnPvalue, EquicorrelatedTailsWithinTheRequestedAccuracy)
{
    // Thresholds t give p-values from 0.3 down to 3e-8, so that every stage ends some case;
    // strong correlations with a small p are where the complement of the box went wrong
    // (n = 3, rho = 0.95, p = 1e-5 came out as 5.1e-6 with inform 0).
    struct {
        int n;
        double rho, t; // p near
    } cases[] = {
        {4, 0.3, 1.70},    // 0.3
        {13, 0.5, 2.567},  // 0.09
        {8, 0.7, 2.50},    // 0.05
        {10, 0.95, 3.582}, // 1e-3
        {19, 0.7, 3.954},  // 1e-3
        {3, 0.95, 4.561},  // 1e-5
        {10, 0.7, 4.869},  // 1e-5
        {5, 0.95, 5.518},  // 1e-7
        {19, 0.3, 5.839},  // 1e-7
        {12, 0.99, 5.686}, // 3e-8
    };
    for (const auto &c : cases) {
        int inform = -1;
        double p = mvn_pvalue(c.n, c.t, equicorrelated(c.n, c.rho), &inform);
        double expect = equicorrelated_tail(c.n, c.rho, c.t);
        EXPECT_EQ(inform, 0) << "n = " << c.n << ", rho = " << c.rho;
        EXPECT_NEAR(p, expect, requested_accuracy(expect))
            << "n = " << c.n << ", rho = " << c.rho << ", t = " << c.t;
    }
}

TEST(MvnPvalue, IndependentBlocksAndNegativeCorrelation)
{
    // Two independent equicorrelated blocks, their variables interleaved: the tail is
    // pA + pB - pA pB.
    const int na = 4, nb = 5, n = na + nb;
    const double t = 3.6;
    DMat s(1, n, 1, n);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            s[i][j] = i == j ? 1.0 : (i % 2 != j % 2) ? 0.0 : (i % 2 ? 0.5 : 0.9);
    double pa = equicorrelated_tail(nb, 0.5, t), pb = equicorrelated_tail(na, 0.9, t);
    double expect = pa + pb - pa * pb;
    int inform = -1;
    EXPECT_NEAR(mvn_pvalue(n, t, s, &inform), expect, requested_accuracy(expect));
    EXPECT_EQ(inform, 0);

    // Two variables with correlation -0.6: one minus the box, as a one-dimensional integral.
    struct P {
        double r, t;
    } q{-0.6, 4.0};
    auto f = [](double x, void *v) {
        const P &a = *static_cast<const P *>(v);
        double sd = std::sqrt(1 - a.r * a.r);
        return gsl_ran_ugaussian_pdf(x) * (gsl_cdf_ugaussian_P((a.t - a.r * x) / sd) -
                                           gsl_cdf_ugaussian_P((-a.t - a.r * x) / sd));
    };
    double box = integrate(f, &q, -q.t, q.t);
    DMat s2(1, 2, 1, 2);
    s2[1][1] = s2[2][2] = 1;
    s2[1][2] = s2[2][1] = q.r;
    EXPECT_NEAR(mvn_pvalue(2, q.t, s2, &inform), 1 - box, 1e-12);
    EXPECT_EQ(inform, 0);
}

TEST(MaxTest, OneStatisticIsTheTwoSidedNormalTail)
{
    MaxResult r = run_max({-3.0}, {{4.0}});
    EXPECT_DOUBLE_EQ(r.T, 1.5);
    EXPECT_NEAR(r.pvalue, two_sided(1.5), 1e-12);
    EXPECT_EQ(r.inform, 0);
}

TEST(MaxTest, PerfectCorrelation)
{
    // statistic 1 is statistic 0 scaled by 2 (correlation 1) and is dropped; statistic 2
    // has no variance and counts neither for T nor for the dimension
    MaxResult r = run_max({1.0, 2.0, 50.0}, {{1.0, 2.0, 0.0}, {2.0, 4.0, 0.0}, {0.0, 0.0, 0.0}});
    MaxResult one = run_max({1.0}, {{1.0}});
    EXPECT_DOUBLE_EQ(r.T, 1.0);
    EXPECT_EQ(r.pvalue, one.pvalue);
    EXPECT_EQ(r.inform, 0);
    // correlation -1 is kept, and the maximum of |Z| and |-Z| is |Z|
    MaxResult neg = run_max({2.0, -2.0}, {{1.0, -1.0}, {-1.0, 1.0}});
    EXPECT_NEAR(neg.pvalue, two_sided(2.0), 1e-12);
}

TEST(MaxTest, TwoIndependentEqualStatistics)
{
    const double z = 2.2;
    MaxResult r = run_max({z, -z}, {{1.0, 0.0}, {0.0, 1.0}});
    double q = 1 - two_sided(z);
    EXPECT_NEAR(r.pvalue, 1 - q * q, 1e-12);
    EXPECT_EQ(r.inform, 0);
}

TEST(MaxTest, ScoresOnTheirOwnScales)
{
    // V = D R D with R equicorrelated (rho 0.7) and D = diag(1, 2, 0.5, 3, 1.5): the test
    // standardizes to R; the largest |Z| is the third.
    std::vector<double> d = {1, 2, 0.5, 3, 1.5}, z = {1.0, -2.0, 4.2, 3.0, -0.5};
    std::vector<double> U;
    std::vector<std::vector<double>> V(5, std::vector<double>(5));
    for (int i = 0; i < 5; i++) {
        U.push_back(z[i] * d[i]);
        for (int j = 0; j < 5; j++) V[i][j] = (i == j ? 1.0 : 0.7) * d[i] * d[j];
    }
    MaxResult r = run_max(U, V);
    double expect = equicorrelated_tail(5, 0.7, 4.2);
    EXPECT_DOUBLE_EQ(r.T, 4.2);
    EXPECT_NEAR(r.pvalue, expect, requested_accuracy(expect));
    EXPECT_EQ(r.inform, 0);
}

TEST(MaxTest, NoValidStatistic)
{
    MaxResult r = run_max({1.0, 2.0}, {{0.0, 0.0}, {0.0, -1.0}});
    EXPECT_EQ(r.pvalue, -999);
    EXPECT_EQ(r.inform, 0);
}

namespace {

// The maximum test on statistics with correlation matrix C (row-major) and the standardized
// scores z.
MaxResult run_max_corr(const std::vector<double> &C, const std::vector<double> &z)
{
    const int n = (int)z.size();
    std::vector<std::vector<double>> V(n, std::vector<double>(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) V[i][j] = C[(size_t)i * n + j];
    return run_max(z, V);
}

} // namespace

TEST(MaxTest, DuplicatesInEitherSignCountOnce)
{
    // five statistics, the fourth a copy of the second, the fifth the first with its sign
    // turned or a rounding away from it: the p-value of the other three, on the same path
    const double r = 0.4;
    std::vector<double> C3 = {1, r, 0.2, r, 1, 0.3, 0.2, 0.3, 1};
    std::vector<double> z3 = {1.0, -3.9, 2.5};
    MaxResult three = run_max_corr(C3, z3);
    for (double sign_or_near : {-1.0, 1.0 - 1e-12}) {
        const int src[] = {0, 1, 2, 1, 0};
        const double sign[] = {1, 1, 1, 1, sign_or_near};
        std::vector<double> C5(25), z5(5);
        for (int i = 0; i < 5; i++) {
            z5[i] = sign[i] * z3[src[i]];
            for (int j = 0; j < 5; j++) C5[i * 5 + j] = i == j ? 1.0 : sign[i] * sign[j] * C3[src[i] * 3 + src[j]];
        }
        MaxResult five = run_max_corr(C5, z5);
        EXPECT_EQ(five.pvalue, three.pvalue) << "correlation " << sign_or_near;
        EXPECT_EQ(five.T, three.T);
    }
}

TEST(MaxTest, RankDeficientCorrelationAgainstTheExactIntegral)
{
    // rank 2 with 3 to 19 statistics, among them correlations of 0.9999 and of 1 - 1e-12 (the
    // latter counted once); thresholds give p-values for each stage
    std::vector<std::vector<double>> angles = {
        {0.0, 0.7, 1.9},
        {0.0, 0.0141424, 1.41421356e-6, 0.9, 1.5, 2.3},
        {0.0, 0.3, 0.55, 0.8, 1.0, 1.3, 1.6, 1.8, 2.1, 2.4, 2.7, 2.9},
    };
    std::vector<double> many;
    for (int i = 0; i < 19; i++) many.push_back(0.008 * i * i);
    angles.push_back(many);
    for (const auto &a : angles) {
        const int n = (int)a.size();
        for (double t : {1.2, 2.6, 4.0, 5.3}) {
            std::vector<double> z(n, 0.0);
            z[n / 2] = t;
            MaxResult r = run_max_corr(rank2_matrix(a), z);
            double expect = rank2_tail(a, t);
            EXPECT_EQ(r.inform, 0) << "n = " << n << ", t = " << t;
            EXPECT_NEAR(r.pvalue, expect, requested_accuracy(expect)) << "n = " << n << ", t = " << t;
        }
    }
}

TEST(MvnPvalueLattice, EquicorrelatedInManyDimensions)
{
    // 20 to 100 statistics, p-values from 0.1 down to 1.5e-6 (all three stages)
    struct {
        int n;
        double rho, t;
    } cases[] = {{20, 0.5, 2.6}, {35, 0.3, 4.0}, {50, 0.7, 5.5}, {100, 0.5, 3.2}};
    for (const auto &c : cases) {
        std::vector<double> C((size_t)c.n * c.n, c.rho);
        for (int i = 0; i < c.n; i++) C[(size_t)i * c.n + i] = 1;
        int inform = -1;
        double p = mvn_pvalue_lattice(c.n, c.t, C.data(), &inform);
        double expect = equicorrelated_tail(c.n, c.rho, c.t);
        EXPECT_EQ(inform, 0) << "n = " << c.n;
        EXPECT_NEAR(p, expect, requested_accuracy(expect)) << "n = " << c.n << ", rho = " << c.rho << ", t = " << c.t;
    }
}

TEST(MvnPvalueLattice, NestedThresholdsAgainstDirectSimulation)
{
    // VT-like statistics: Z_k = S_k / sqrt(V_k) for nested sums S_k of independent increments,
    // so that corr(Z_a, Z_b) = sqrt(V_a / V_b) for a <= b. 400,000 draws give the reference with
    // a standard error of at most 3.5e-4; the check allows four of them and the requested
    // accuracy.
    std::mt19937_64 gen(3);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> unif(0.2, 3.0);
    for (int n : {20, 45, 100}) {
        std::vector<double> inc(n), V(n);
        double v = 0;
        for (int k = 0; k < n; k++) inc[k] = unif(gen), v += inc[k], V[k] = v;
        std::vector<double> C((size_t)n * n);
        for (int a = 0; a < n; a++)
            for (int b = 0; b < n; b++) C[(size_t)a * n + b] = std::sqrt(std::min(V[a], V[b]) / std::max(V[a], V[b]));
        const double t = 2.9;
        const int draws = 400000;
        int hits = 0;
        for (int d = 0; d < draws; d++) {
            double s = 0;
            bool hit = false;
            for (int k = 0; k < n; k++) {
                s += std::sqrt(inc[k]) * normal(gen);
                hit = hit || std::fabs(s) >= t * std::sqrt(V[k]);
            }
            hits += hit;
        }
        double ref = (double)hits / draws, se = std::sqrt(ref * (1 - ref) / draws);
        int inform = -1;
        double p = mvn_pvalue_lattice(n, t, C.data(), &inform);
        EXPECT_EQ(inform, 0) << "n = " << n;
        EXPECT_NEAR(p, ref, 4 * se + requested_accuracy(p)) << "n = " << n;
    }
}
