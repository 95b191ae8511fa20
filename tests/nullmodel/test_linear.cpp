// Linear null model against least squares computed with GSL, and the moments of the trait.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "nullmodel/nullmodel.h"
#include "support/case_name.h"
#include "support/score_reference.h"

namespace {

// max over entries of |Iz (Z'Z) - identity|.
double inverse_error(const PhenoData &t, const DMat &Iz)
{
    // Z'Z is summed afresh from the rows of t.z and stored row-major, entry (j, k) at j * NCOL +
    // k, so the check does not rely on any product formed by the code under test.
    std::vector<double> zz(t.NCOL * t.NCOL, 0.0);
    for (long i = 0; i < t.NROW; i++)
        for (long j = 0; j < t.NCOL; j++)
            for (long k = 0; k < t.NCOL; k++) zz[j * t.NCOL + k] += t.z[i][j] * t.z[i][k];
    double err = 0.0;
    for (long j = 0; j < t.NCOL; j++)
        for (long k = 0; k < t.NCOL; k++) {
            double s = 0.0;
            for (long m = 0; m < t.NCOL; m++) s += Iz[j][m] * zz[m * t.NCOL + k];
            // (j == k) converts to 1 on the diagonal and 0 elsewhere, which subtracts the identity
            // entry by entry.
            err = std::fmax(err, std::fabs(s - (j == k)));
        }
    return err;
}

// The parameter is D, the number of columns of Z; with D = 1 the model is the intercept alone.
class LinearNullModel : public testing::TestWithParam<long> {};

TEST_P(LinearNullModel, MatchesLeastSquares)
{
    const long D = GetParam();
    PhenoData t = make_trait(11 + D, 150, D, false);
    const int N = static_cast<int>(t.NROW);
    std::vector<double> b = ref_null_coefficients(t);

    DVec centerY(0, N - 1);
    DMat Iz(0, D - 1, 0, D - 1);
    // A mean of squares cannot be negative, so -1 left in place would fail the comparison below.
    double SigmaSQ = -1.0;
    score_yz_quanTrait(N, D, t.y, t.z, centerY, &SigmaSQ, Iz);

    double rss = 0.0;
    for (int i = 0; i < N; i++) {
        double fitted = 0.0;
        for (long d = 0; d < D; d++) fitted += b[d] * t.z[i][d];
        // The tolerance is absolute because a residual may lie close to zero, where a relative
        // bound would be too strict.
        EXPECT_NEAR(centerY[i], t.y[i] - fitted, 1e-10) << "subject " << i;
        rss += (t.y[i] - fitted) * (t.y[i] - fitted);
    }
    EXPECT_TRUE(close_rel(SigmaSQ, rss / N, 1e-12)) << SigmaSQ << " vs " << rss / N; // divisor N, not N - D
    EXPECT_LT(inverse_error(t, Iz), 1e-12);

    // The coefficients of linearMLE, and residuals for them, give the same fit.
    DVec vbeta(0, D - 1), ry(0, N - 1), again(0, N - 1);
    linearMLE(N, D, t.y, t.z, vbeta);
    for (long d = 0; d < D; d++) EXPECT_TRUE(close_rel(vbeta[d], b[d], 1e-10)) << "coefficient " << d;
    linearResidual(N, D, t.y, t.z, ry);
    double SigmaSQ_again = -1.0;
    // This takes the coefficients linearMLE has just written, so that call must come first; its
    // residuals are held to those score_yz_quanTrait got from the trait directly.
    score_yz_quanTrait_gamma(N, D, t.y, t.z, vbeta, again, &SigmaSQ_again, Iz);
    for (int i = 0; i < N; i++) {
        EXPECT_NEAR(ry[i], centerY[i], 1e-12);
        EXPECT_NEAR(again[i], centerY[i], 1e-12);
    }
    EXPECT_TRUE(close_rel(SigmaSQ_again, SigmaSQ, 1e-13));
}

INSTANTIATE_TEST_SUITE_P(Covariates, LinearNullModel, testing::Values(1L, 2L, 4L), CovariateCount());

TEST(LinearNullModel, InterceptOnlyIsCentring)
{
    PhenoData t = make_trait(5, 7, 1, false);
    DVec centerY(0, 6);
    DMat Iz(0, 0, 0, 0);
    double SigmaSQ;
    score_yz_quanTrait(7, 1, t.y, t.z, centerY, &SigmaSQ, Iz);
    double m = 0.0, ss = 0.0;
    for (int i = 0; i < 7; i++) m += t.y[i] / 7;
    for (int i = 0; i < 7; i++) {
        EXPECT_NEAR(centerY[i], t.y[i] - m, 1e-12);
        ss += (t.y[i] - m) * (t.y[i] - m);
    }
    // With a single column of ones Z'Z is the subject count, 7, so its inverse is 1/7.
    EXPECT_DOUBLE_EQ(Iz[0][0], 1.0 / 7);
    EXPECT_NEAR(SigmaSQ, ss / 7, 1e-12);
}

TEST(Moments, MeanAndPopulationSd)
{
    // Both nl and nh are included: indices 1 to 4 of {9, 1, 2, 3, 4, 9} give mean 10 / 4 = 2.5 and
    // squared deviations 2.25 + 0.25 + 0.25 + 2.25 = 5, hence sd sqrt(5 / 4). In the last case the
    // deviations are about 5e-13, so the expected sd is the floor 1e-10.
    struct Case {
        std::vector<double> x;
        long nl, nh;
        double mean, sd;
    } cases[] = {
        {{1, 2, 3, 4}, 0, 3, 2.5, std::sqrt(1.25)},   // divisor n, not n - 1
        {{9, 1, 2, 3, 4, 9}, 1, 4, 2.5, std::sqrt(1.25)}, // only the given index range
        {{3, 3, 3}, 0, 2, 3.0, 1e-10},                  // the floor
        {{-7.5}, 0, 0, -7.5, 1e-10},
        {{1, 1 + 1e-12}, 0, 1, 1 + 5e-13, 1e-10},       // below the floor, not zero
    };
    for (const Case &c : cases) {
        double m = mean(c.x.data(), c.nl, c.nh);
        EXPECT_DOUBLE_EQ(m, c.mean);
        // sd is handed the mean computed just above rather than the expected one, as the two are
        // used together.
        EXPECT_DOUBLE_EQ(sd(c.x.data(), c.nl, c.nh, m), c.sd);
    }
}

} // namespace
