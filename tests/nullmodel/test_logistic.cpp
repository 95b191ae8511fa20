// Logistic null model against an IRLS fit computed with GSL, and its defined failures.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "nullmodel/nullmodel.h"
#include "numeric/error.h"
#include "support/case_name.h"
#include "support/score_reference.h"

namespace {

class LogisticNullModel : public testing::TestWithParam<long> {};

TEST_P(LogisticNullModel, MatchesIrls)
{
    const long D = GetParam();
    PhenoData t = make_trait(21 + D, 300, D, true);
    const int N = static_cast<int>(t.NROW);
    std::vector<double> b = ref_null_coefficients(t);

    DVec mleZ(0, D - 1), centerY(0, N - 1), v(0, N - 1), pY(0, N - 1);
    DMat Iz(0, D - 1, 0, D - 1);
    ASSERT_EQ(logisticReg_v0(N, D, t.y, t.z, mleZ), LOGISTIC_CONVERGED);
    // The fit stops once the log-likelihood changes by less than 1e-8 relative; on a flat
    // likelihood that leaves the coefficients up to a few 1e-8 from the exact maximum.
    for (long d = 0; d < D; d++) EXPECT_NEAR(mleZ[d], b[d], 1e-7 * (1 + std::fabs(b[d]))) << "coefficient " << d;

    score_yz_gamma(N, D, t.y, t.z, mleZ, centerY, v, Iz);
    ASSERT_EQ(p_null(N, D, t.y, t.z, pY), LOGISTIC_CONVERGED);
    std::vector<double> zwz(D * D, 0.0);
    for (int i = 0; i < N; i++) {
        double eta = 0.0;
        for (long d = 0; d < D; d++) eta += b[d] * t.z[i][d];
        double p = 1.0 / (1.0 + std::exp(-eta));
        EXPECT_NEAR(pY[i], p, 1e-7);
        EXPECT_NEAR(centerY[i], t.y[i] - p, 1e-7);
        EXPECT_NEAR(v[i], p * (1 - p), 1e-7);
        // Same deterministic fit, so these agree to rounding.
        EXPECT_NEAR(centerY[i], t.y[i] - pY[i], 1e-15);
        EXPECT_NEAR(v[i], pY[i] * (1 - pY[i]), 1e-15);
        for (long j = 0; j < D; j++)
            for (long k = 0; k < D; k++) zwz[j * D + k] += v[i] * t.z[i][j] * t.z[i][k];
    }
    for (long j = 0; j < D; j++)
        for (long k = 0; k < D; k++) {
            double s = 0.0;
            for (long m = 0; m < D; m++) s += Iz[j][m] * zwz[m * D + k];
            EXPECT_NEAR(s, j == k ? 1.0 : 0.0, 1e-12) << "Iz Z'WZ at " << j << "," << k;
        }
}

INSTANTIATE_TEST_SUITE_P(Covariates, LogisticNullModel, testing::Values(1L, 2L, 4L), CovariateCount());

TEST(LogisticNullModel, InterceptOnlyStartsAtTheMaximum)
{
    PhenoData t = make_trait(3, 40, 1, true);
    double ybar = 0.0;
    for (int i = 0; i < 40; i++) ybar += t.y[i];
    ybar /= 40;
    double b0;
    ASSERT_EQ(logisticReg_v0(40, 1, t.y, t.z, &b0), LOGISTIC_CONVERGED);
    EXPECT_NEAR(b0, std::log(ybar / (1 - ybar)), 1e-12);

    DVec centerY(0, 39), v(0, 39);
    DMat Iz(0, 0, 0, 0);
    score_yz_gamma(40, 1, t.y, t.z, &b0, centerY, v, Iz);
    double sv = 0.0;
    for (int i = 0; i < 40; i++) {
        sv += v[i];
        EXPECT_NEAR(v[i], ybar * (1 - ybar), 1e-12);
    }
    EXPECT_DOUBLE_EQ(Iz[0][0], 1.0 / sv);
}

// Controls far from the cases on the covariate: the likelihood has no maximum, the score
// becomes exactly 0 while the log-likelihood reaches 0, and the relative change 0/0 never
// passes the test. The fit stops after 5000 steps and says so; so does p_null.
TEST(LogisticNullModel, SeparatedTraitReportsNonConvergence)
{
    const double x[4] = {1.0, 0.5, 0.75, -200.0}, y[4] = {1, 1, 1, 0};
    DMat z(0, 3, 0, 1);
    for (int i = 0; i < 4; i++) z[i][0] = 1.0, z[i][1] = x[i];
    double b[2], pY[4];
    EXPECT_EQ(logisticReg_v0(4, 2, y, z, b), LOGISTIC_NOT_CONVERGED);
    EXPECT_TRUE(std::isfinite(b[0]) && std::isfinite(b[1]));
    EXPECT_EQ(p_null(4, 2, y, z, pY), LOGISTIC_NOT_CONVERGED);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(pY[i], y[i], 1e-12);
}

// A trait without cases or without controls has an infinite start and an information matrix
// without a usable row: the inverse ends the run with the matrix toolkit's report.
TEST(LogisticNullModel, OneValuedTraitStopsInTheInverse)
{
    for (double value : {0.0, 1.0}) {
        double y[3] = {value, value, value}, b;
        DMat z(0, 2, 0, 0);
        for (int i = 0; i < 3; i++) z[i][0] = 1.0;
        try {
            logisticReg_v0(3, 1, y, z, &b);
            ADD_FAILURE() << "fit returned for a trait of all " << value;
        } catch (const kovra::Error &e) {
            EXPECT_EQ(e.out, kovra::ErrorOut::error_stream);
            EXPECT_NE(e.text.find("Sigmatrix in ludcmp"), std::string::npos);
        }
    }
}

} // namespace
