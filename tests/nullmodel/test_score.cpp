// Score statistic properties, the asymptotic p-value with its guard, and the design check.
// (Agreement with the matrix-form score test is checked on the single-variant rows.)
#include <cmath>
#include <limits>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include "nullmodel/nullmodel.h"
#include "support/score_reference.h"

namespace {

// One trait with its fitted null model, passed whole to score(). Which fields hold results depends
// on the trait type: v is filled only for a binary trait and SigmaSQ only for a quantitative one,
// so the other keeps its initial value.
struct Fitted {
    PhenoData t;
    DVec centerY, v;
    DMat Iz;
    double SigmaSQ = 0.0;
};

// Makes a trait from the seed and fits the null model that suits its type. y_scale acts only on a
// quantitative trait; the binary branch ignores it.
Fitted fit(uint64_t seed, long N, long D, bool binary, double y_scale = 1.0)
{
    Fitted f{make_trait(seed, N, D, binary), DVec(0, N - 1), DVec(0, N - 1), DMat(0, D - 1, 0, D - 1)};
    const int n = static_cast<int>(N), d = static_cast<int>(D);
    if (binary) {
        DVec b(0, D - 1);
        logisticReg_v0(n, d, f.t.y, f.t.z, b);
        score_yz_gamma(n, d, f.t.y, f.t.z, b, f.centerY, f.v, f.Iz);
    } else {
        // Scaling has to precede the fit, so that centerY and SigmaSQ both describe the scaled
        // trait.
        for (long i = 0; i < N; i++) f.t.y[i] *= y_scale;
        score_yz_quanTrait(n, d, f.t.y, f.t.z, f.centerY, &f.SigmaSQ, f.Iz);
    }
    return f;
}

// Chooses the statistic by BINARY_Y, the counterpart of the branch that fit() took, so only fields
// which that fit filled are read. S needs NROW entries; SZ is a work array with one entry per
// covariate.
double score(const Fitted &f, const std::vector<double> &S, double *U, double *V)
{
    std::vector<double> SZ(f.t.NCOL);
    const int N = static_cast<int>(f.t.NROW), D = static_cast<int>(f.t.NCOL);
    if (f.t.BINARY_Y) return score_stat(N, D, f.t.y, S.data(), f.t.z, f.centerY, f.v, f.Iz, SZ.data(), U, V);
    return score_stat_quanTrait(N, D, f.t.y, S.data(), f.t.z, f.centerY, f.SigmaSQ, f.Iz, SZ.data(), U, V);
}

TEST(ScoreStat, DegenerateVariablesHaveNoVariance)
{
    for (bool binary : {true, false}) {
        Fitted f = fit(7, 60, 3, binary);
        // Starting from -1 shows that the call stores both results: a value left untouched would
        // fail the comparison with 0.
        double U = -1, V = -1;
        // A variable that is 0 for everyone: U = V = 0 (both written), Z = 0/0.
        double Z = score(f, std::vector<double>(60, 0.0), &U, &V);
        EXPECT_EQ(U, 0.0);
        EXPECT_EQ(V, 0.0);
        EXPECT_TRUE(std::isnan(Z));
        EXPECT_EQ(asymptotic_pvalue(Z), PVALUE_NOT_COMPUTED);

        // A variable equal to a covariate column: its variance vanishes up to rounding.
        std::vector<double> S(60);
        // Index 2 is the last of the three covariate columns, so this test needs D of at least 3.
        for (int i = 0; i < 60; i++) S[i] = f.t.z[i][2];
        double S2 = 0.0;
        for (double s : S) S2 += s * s;
        score(f, S, &U, &V);
        // The limit is taken relative to the sum of squares of S, because the rounding left in V
        // grows with the size of the values.
        EXPECT_LT(std::fabs(V), 1e-10 * S2) << (binary ? "binary" : "quantitative");
    }
}

TEST(ScoreStat, QuantitativeZIgnoresTheTraitScale)
{
    const double k = 37.5;
    // Both fits share seed 9 and differ only in the factor k. U then falls by k and V by k squared
    // (37.5 and 1406.25), which cancels in Z = U / sqrt(V).
    Fitted a = fit(9, 80, 2, false), b = fit(9, 80, 2, false, k);
    std::vector<double> S = make_genotypes(4, 80, 0.3, 0.0);
    double Ua, Va, Ub, Vb;
    double Za = score(a, S, &Ua, &Va), Zb = score(b, S, &Ub, &Vb);
    EXPECT_TRUE(close_rel(Zb, Za, 1e-12));
    EXPECT_TRUE(close_rel(Ub, Ua / k, 1e-12));
    EXPECT_TRUE(close_rel(Vb, Va / (k * k), 1e-12));
}

TEST(AsymptoticPvalue, TwoSidedNormalTailWithGuard)
{
    const double inf = std::numeric_limits<double>::infinity();
    for (double Z : {0.0, -0.0, 0.3, 1.0, -1.959963984540054, 1.959963984540054, 4.0, -8.5, 30.0}) {
        double expect = 2.0 * gsl_cdf_ugaussian_Q(std::fabs(Z));
        EXPECT_TRUE(close_rel(asymptotic_pvalue(Z), expect, 1e-9)) << "Z = " << Z;
    }
    EXPECT_EQ(asymptotic_pvalue(0.0), 1.0);
    EXPECT_EQ(asymptotic_pvalue(1e10), 0.0);
    // The last two values are finite, but their squares, 1e400 and 1e320, exceed the double range.
    // The square of 1e10 above does not, so there the tail is a true 0.
    for (double Z : {std::nan(""), inf, -inf, 1e200, -1e160})
        EXPECT_EQ(asymptotic_pvalue(Z), PVALUE_NOT_COMPUTED) << "Z = " << Z;
}

TEST(DesignCheck, FindsTheFirstDependentColumn)
{
    auto column = [](int c, int i) {
        switch (c) {
        case 0: return 1.0;
        case 1: return 0.5 * i - 2.0;
        case 2: return std::sin(1.0 + i);
        case 3: return 2.0;                                        // constant: the intercept doubled
        case 4: return 0.0;                                        // all zero
        case 5: return 3.0 * (0.5 * i - 2.0) - std::sin(1.0 + i); // 3 col1 - col2
        case 6: return 1e-7 * std::cos(2.0 * i);                 // tiny but new
        default: return 1000.0 + 0.01 * std::sin(3.0 * i);      // large mean, small spread
        }
    };
    struct Case {
        std::vector<int> cols;
        // Zero-based position in cols of the first column that depends linearly on those before
        // it, or -1 if there is none. For {0, 1, 2, 5, 4} both last columns are dependent, and the
        // earlier one, 3, is expected.
        long expect;
    } cases[] = {
        {{0}, -1}, {{0, 1, 2}, -1}, {{0, 1, 2, 6, 7}, -1}, {{0, 3}, 1}, {{0, 1, 4}, 2},
        {{0, 1, 2, 5}, 3}, {{0, 1, 1}, 2}, {{0, 1, 2, 5, 4}, 3},
    };
    const int N = 25;
    for (const Case &c : cases) {
        const long D = static_cast<long>(c.cols.size());
        DMat z(0, N - 1, 0, D - 1);
        for (int i = 0; i < N; i++)
            for (long d = 0; d < D; d++) z[i][d] = column(c.cols[d], i);
        EXPECT_EQ(dependent_column(N, D, z), c.expect) << "case with " << D << " columns, last " << c.cols.back();
    }
}

} // namespace
