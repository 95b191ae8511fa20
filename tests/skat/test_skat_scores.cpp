// The SKAT per-variant scores and covariance against the matrix-form reference, with the
// informative-column screening: constant, collinear and rare columns drop out.
#include <gtest/gtest.h>

#include "nullmodel/score_set.h"
#include "skat/skat.h"
#include "support/case_name.h"
#include "support/gene_columns.h"
#include "support/set_compare.h"

namespace {

class SkatScores : public testing::TestWithParam<TraitCase> {};

TEST_P(SkatScores, MatchMatrixForm)
{
    const TraitCase c = GetParam();
    const long N = 80;
    const int MAC_LB = 2;
    const RefNull nm = seeded_null_model(40 + c.D, N, c);

    // Recoded columns as the burden step leaves them: additive with missing imputed as
    // 2 (1 - q), and dominant with carriers 1 and missing 1 - q^2.
    Columns x = raw_columns(7 * c.D, N, {0.02, 0.04, 0.06, 0.1}, 0.05);
    std::vector<double> dominant = x[3];
    for (auto &g : x) {
        const double q = major_frequency(g);
        for (double &v : g)
            if (v < 0) v = 2 * (1 - q);
    }
    const double q3 = major_frequency(dominant);
    for (double &v : dominant) v = v < 0 ? 1 - q3 * q3 : v > 0 ? 1.0 : 0.0;
    x.push_back(dominant);
    x.push_back(std::vector<double>(N, 0.0));  // constant 0
    x.push_back(std::vector<double>(N, 2.0));  // constant, every subject a carrier
    std::vector<double> collinear(N), single(N, 0.0);
    for (long i = 0; i < N; i++) collinear[i] = c.D > 1 ? nm.z[i][c.D - 1] : x[0][i];  // a covariate, or a copy
    single[5] = 1;                                                                      // MAC 1 < MAC_LB
    x.push_back(collinear);
    x.push_back(single);
    const int K = static_cast<int>(x.size());

    std::vector<int> mac(K, 0);
    for (int k = 0; k < K; k++)
        for (double v : x[k]) mac[k] += v >= 1.0;
    const RefSet ref = ref_score_set(nm, x, mac, MAC_LB);
    EXPECT_EQ(ref.null_flag[5], 1);
    EXPECT_EQ(ref.null_flag[6], 1);
    EXPECT_EQ(ref.null_flag[7], c.D > 1 ? 1 : 0);
    EXPECT_EQ(ref.null_flag[8], 1);

    RowTable X(transpose(x)), z(nm.z), Iz(nm.Iz), cov(K, K);
    std::vector<int> kmac(K), null_flag(K);
    std::vector<double> U(K);
    int n_inf = -1;
    if (c.binary)
        SKAT_binary(N, c.D, K, X.get(), z.get(), nm.centerY.data(), nm.v.data(), Iz.get(), MAC_LB, kmac.data(),
                    U.data(), cov.get(), &n_inf, null_flag.data());
    else
        SKAT_quan(N, c.D, K, X.get(), z.get(), nm.centerY.data(), nm.SigmaSQ, Iz.get(), MAC_LB, kmac.data(),
                  U.data(), cov.get(), &n_inf, null_flag.data());
    EXPECT_EQ(kmac, mac);
    expect_set_matches(ref, U.data(), cov.get(), null_flag.data(), n_inf);

    // The stand-alone check gives the flags of the reference on every column.
    for (int k = 0; k < K; k++) {
        int ss, sc, rs, rc;
        checkWarning_Kovra(N, c.D, x[k].data(), z.get(), &ss, &sc);
        ref_singular(nm, x[k], &rs, &rc);
        EXPECT_EQ(ss, rs) << k;
        EXPECT_EQ(sc, rc) << k;
    }
}

const TraitCase traits[] = {
    {"binary_intercept", true, 1},     {"binary_3_covariates", true, 4}, {"quantitative_intercept", false, 1},
    {"quantitative_1_covariate", false, 2}, {"quantitative_2_covariates", false, 3}, {"binary_2_covariates", true, 3},
};
INSTANTIATE_TEST_SUITE_P(Traits, SkatScores, testing::ValuesIn(traits), CaseName());

TEST(SkatWeights, SquaredBeta125Density)
{
    const double maf[] = {0.0, 0.01, 0.3};
    double w[3];
    skat_weights_sq(3, maf, w);
    EXPECT_NEAR(w[0], 625.0, 1e-12 * 625);
    for (int i = 1; i < 3; i++) EXPECT_NEAR(w[i], std::pow(25 * std::pow(1 - maf[i], 24), 2), 1e-12 * w[i]);
}

} // namespace
