// EREC weights, scores and the combination of its two statistics.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "numeric/matrix.h"
#include "erec/erec.h"
#include "support/dense_erec.h"

namespace {

TEST(Erec, QuantitativeSlopeIsTruncatedAndShifted)
{
    // One variant whose slope is 5: weights 3 + delta and 3 - delta; with delta = 3 the second
    // score is 0 everywhere. A second variant above MAF_UB gets weight 0.
    const int N = 6;
    const double g[N] = {0, 1, 0, 2, 1, 0}, y[N] = {1, 6, 1, 11, 6, 1};
    DMat x(0, N - 1, 0, 1), S(0, 1, 0, N - 1);
    for (int i = 0; i < N; i++) x[i][0] = g[i], x[i][1] = 1.0 + (i == 2);
    const double maf[2] = {0.01, 0.2};
    getS_opp_quan(N, 2, y, x.get(), S.get(), maf, 0.05, 3.0);
    for (int i = 0; i < N; i++) {
        EXPECT_EQ(S[0][i], 6 * g[i]);
        EXPECT_EQ(S[1][i], 0.0);
    }
    // A monomorphic variant has no slope: both scores are not a number.
    for (int i = 0; i < N; i++) x[i][0] = 1.0;
    getS_opp_quan(N, 1, y, x.get(), S.get(), maf, 0.05, 2.0);
    EXPECT_TRUE(std::isnan(S[0][0]) && std::isnan(S[1][0]));
}

TEST(Erec, BinaryLogOddsCountsObservedGenotypesOnly)
{
    // Variant 0 carried by 4 cases only, among 100 controls: log(5 x 101) = 6.22, cut to 3. A
    // case with its genotype missing is left out of the counts but scored from x.
    const int N = 105;
    DMat x0(0, N - 1, 0, 0), x(0, N - 1, 0, 0), S(0, 1, 0, N - 1);
    std::vector<double> y(N, 0.0);
    for (int i = 0; i < N; i++) x0[i][0] = x[i][0] = 0.0;
    for (int i = 0; i < 4; i++) y[i] = 1.0, x0[i][0] = x[i][0] = 1.0;
    y[4] = 1.0, x0[4][0] = -1.0, x[4][0] = 0.04;
    const double maf[1] = {0.02};
    getS_opp(N, 1, y.data(), x0.get(), x.get(), S.get(), maf, 0.05, 1.0);
    EXPECT_EQ(S[0][0], 4.0);
    EXPECT_EQ(S[1][0], 2.0);
    EXPECT_DOUBLE_EQ(S[0][4], 0.04 * 4.0);
    EXPECT_EQ(S[0][10], 0.0);
    // Without the truncation the weight would show: a case that is not a carrier brings it
    // down to log(5 x 100 / 2) = 5.52, still cut to 3.
    y[10] = 1.0;
    getS_opp(N, 1, y.data(), x0.get(), x.get(), S.get(), maf, 0.05, 0.0);
    EXPECT_EQ(S[0][0], 3.0);
    // One subject in each cell: log(2 x 2 / (2 x 2)) = 0, so the weights are +delta and -delta.
    const int n = 4;
    DMat a0(0, n - 1, 0, 0), S4(0, 1, 0, n - 1);
    const double ya[n] = {1, 0, 1, 0}, ga[n] = {1, 1, 0, 0};
    for (int i = 0; i < n; i++) a0[i][0] = ga[i];
    getS_opp(n, 1, ya, a0.get(), a0.get(), S4.get(), maf, 0.05, 0.5);
    EXPECT_EQ(S4[0][0], 0.5);
    EXPECT_EQ(S4[1][0], -0.5);
}

TEST(Erec, Combination)
{
    const double nan = std::nan("");
    struct Case {
        double Z0, Z1, T;
    };
    const Case cases[] = {{1, 2, 2}, {-3, 2, 3}, {2, -2, 2}, {1.5, nan, 1.5}, {nan, 2, nan}, {nan, nan, nan}};
    for (const Case &c : cases) {
        const double T = erec_combine(c.Z0, c.Z1);
        if (std::isnan(c.T))
            EXPECT_TRUE(std::isnan(T)) << c.Z0 << " " << c.Z1;
        else
            EXPECT_EQ(T, c.T) << c.Z0 << " " << c.Z1;
    }
}

} // namespace
