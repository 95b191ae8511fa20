#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "burden/burden.h"
#include "support/dense_burden.h"
#include "nullmodel/nullmodel.h"
#include "support/score_reference.h"

namespace {

// The program's null-model quantities of a trait. The logistic fit is taken at the exact
// maximum (the reference IRLS), so that what is compared is the scoring alone: the program's
// own fit stops at a 1e-8 relative change of the log-likelihood.
struct NullFit {
    DVec centerY, v;
    DMat Iz;
    double SigmaSQ = 0;
};

NullFit fit_null(const PhenoData &t)
{
    const int N = static_cast<int>(t.NROW), D = static_cast<int>(t.NCOL);
    NullFit f{DVec(0, N - 1), DVec(0, N - 1), DMat(0, D - 1, 0, D - 1)};
    if (t.BINARY_Y) {
        const std::vector<double> b = ref_null_coefficients(t);
        score_yz_gamma(N, D, t.y, t.z, b.data(), f.centerY, f.v, f.Iz);
    } else {
        score_yz_quanTrait(N, D, t.y, t.z, f.centerY, &f.SigmaSQ, f.Iz);
    }
    return f;
}

} // namespace

// Every burden test's U, V, Z and p against the matrix-form score test on the same scores
// (to 1e-10 relative),
// for both trait types and 0 to 3 covariates; the third row is all zero (no variance).
TEST(BurdenScoreTests, AgreeWithMatrixForm)
{
    const long N = 150;
    for (bool binary : {false, true}) {
        for (long D = 1; D <= 4; D++) {
            SCOPED_TRACE(testing::Message() << (binary ? "binary" : "quantitative") << " D " << D);
            const PhenoData t = make_trait(40 + D + 10 * binary, N, D, binary);
            const NullFit f = fit_null(t);
            // Two burden-like scores (counts and weighted dosages) and a zero row.
            DMat S(0, 2, 0, N - 1), SZ(0, 2, 0, D - 1);
            const std::vector<double> g1 = make_genotypes(7 * D + binary, N, 0.03, 0.0);
            const std::vector<double> g2 = make_genotypes(9 * D + binary, N, 0.01, 0.0);
            for (long i = 0; i < N; i++) {
                S[0][i] = g1[i] + g2[i];
                S[1][i] = 3.7 * g1[i] + 11.2 * g2[i] + (i % 7 == 0 ? 0.5 : 0);
                S[2][i] = 0;
            }
            double U[3], V[3], Z[3], wstat[3], p[3];
            const int failed = burden_score_tests(static_cast<int>(N), static_cast<int>(D), 3, binary, t.y, S, t.z,
                                                  f.centerY, f.v, f.SigmaSQ, f.Iz, U, V, Z, wstat, p, SZ);
            EXPECT_EQ(failed, 1);
            for (int k = 0; k < 2; k++) {
                const RefScore r = ref_score_test(t, std::vector<double>(S[k], S[k] + N));
                EXPECT_TRUE(close_rel(U[k], r.U, 1e-10)) << k << ": " << U[k] << " vs " << r.U;
                EXPECT_TRUE(close_rel(V[k], r.V, 1e-10)) << k << ": " << V[k] << " vs " << r.V;
                EXPECT_TRUE(close_rel(Z[k], r.Z, 1e-10)) << k << ": " << Z[k] << " vs " << r.Z;
                EXPECT_TRUE(close_rel(p[k], r.p, 1e-10)) << k << ": " << p[k] << " vs " << r.p;
                EXPECT_EQ(wstat[k], std::fabs(Z[k]));
            }
            EXPECT_EQ(U[2], 0.0);
            EXPECT_EQ(V[2], 0.0);
            EXPECT_TRUE(std::isnan(Z[2]));
            EXPECT_EQ(p[2], 99.0);
        }
    }
}

// A score that is the same for every subject (every subject a carrier, or every subject the
// same imputed probability) lies in the intercept's span: its variance is 0, and only
// rounding decides whether U / sqrt(V) comes out as a number. It is never scored.
TEST(BurdenScoreTests, ConstantScoreIsNotScored)
{
    const double levels[] = {1.0, 1 - 0.99 * 0.99, 2.0, 0.0};
    for (bool binary : {false, true}) {
        for (long D = 1; D <= 3; D++) {
            for (long N : {12L, 57L, 150L}) {
                SCOPED_TRACE(testing::Message() << (binary ? "binary" : "quantitative") << " D " << D << " N " << N);
                const PhenoData t = make_trait(60 + D + N + 10 * binary, N, D, binary);
                const NullFit f = fit_null(t);
                DMat S(0, 3, 0, N - 1), SZ(0, 3, 0, D - 1);
                for (int k = 0; k < 4; k++)
                    for (long i = 0; i < N; i++) S[k][i] = levels[k];
                double U[4], V[4], Z[4], wstat[4], p[4];
                EXPECT_EQ(burden_score_tests(static_cast<int>(N), static_cast<int>(D), 4, binary, t.y, S, t.z,
                                             f.centerY, f.v, f.SigmaSQ, f.Iz, U, V, Z, wstat, p, SZ),
                          4);
                for (int k = 0; k < 4; k++) {
                    EXPECT_EQ(p[k], 99.0) << "level " << levels[k] << ": Z = " << Z[k];
                    EXPECT_TRUE(std::isnan(Z[k])) << "level " << levels[k];
                }
            }
        }
    }
}
