// The VT burden scores, carrier counts, scores and covariance of a gene against the
// definitions written out and the matrix-form reference.
#include <gtest/gtest.h>

#include "support/burden_codes.h"
#include "support/case_name.h"
#include "support/gene_columns.h"
#include "support/set_compare.h"
#include "support/dense_vt.h"
#include "vt/vt_stats.h"

namespace {

// Checks the VT statistics of one gene by computing them twice. For each trait and model, seeded
// genotypes and a null model feed reference helpers that code every subject at every threshold,
// and the same inputs go through the binary or quantitative routine; carrier counts, burden scores
// and the score set must then agree. A second test calls the burden scoring alone on one subject,
// where missing genotypes can be worked out by hand.
class VtStats : public testing::TestWithParam<TraitCase> {};

TEST_P(VtStats, MatchDefinitionsAndMatrixForm)
{
    const TraitCase c = GetParam();
    const long N = 120;
    const int MAC_LB = 3;
    // The seed mixes D and the model so that the six cases draw different null models (71 to 94),
    // while the genotype seed below depends on the model alone.
    const RefNull nm = seeded_null_model(60 + c.D + 10 * c.model, N, c);
    const std::vector<double> maf = {0.05, 0.1, 0.2, 0.3, 0.15, 0.1, 0.008};
    const Columns raw = raw_columns(500 + c.model, N, maf, 0.06);
    const int K = static_cast<int>(maf.size());
    std::vector<double> q;
    for (const auto &g : raw) q.push_back(major_frequency(g));
    // Thresholds as a 4-column map may give them: in gene order, one repeated; the smallest
    // has too few carriers under MAC_LB.
    const std::vector<double> thresh = {0.1, 0.05, 0.3, 0.1, 0.008, 0.15};
    const int n = static_cast<int>(thresh.size());

    // The raw columns are per variant, but both the reference codes and the tested routines read
    // one row per subject.
    const Columns x0 = transpose(raw);  // [subject][variant]
    Columns S(n, std::vector<double>(N));
    std::vector<int> mac(n, 0);
    for (int j = 0; j < n; j++)
        for (long i = 0; i < N; i++) {
            S[j][i] = ref_vt_code(c.model, x0[i], maf, q, thresh[j]);
            mac[j] += ref_vt_carrier(c.model, x0[i], maf, thresh[j]);
        }
    const RefSet ref = ref_score_set(nm, S, mac, MAC_LB);
    // Guards the fixture, not the tested code: index 4 is threshold 0.008, which must be flagged,
    // and at least four others must stay informative, or the comparison would prove little.
    EXPECT_EQ(ref.null_flag[4], 1);
    EXPECT_GE(ref.n_inf, 4);

    RowTable X(x0), z(nm.z), Iz(nm.Iz), cov(n, n), S_var(n, N);
    std::vector<int> kmac(n), null_flag(n);
    std::vector<double> U(n);
    // Starts at an impossible count, so a routine that never writes it cannot pass.
    int n_inf = -1;
    // The binary routine takes a variance per subject, the quantitative one a single SigmaSQ.
    if (c.binary)
        VT_binary_fixThresh(c.model, N, c.D, K, X.get(), z.get(), nm.centerY.data(), nm.v.data(), Iz.get(), n,
                            thresh.data(), maf.data(), q.data(), MAC_LB, kmac.data(), S_var.get(), U.data(),
                            cov.get(), &n_inf, null_flag.data());
    else
        VT_quan_fixThresh(c.model, N, c.D, K, X.get(), z.get(), nm.centerY.data(), nm.SigmaSQ, Iz.get(), n,
                          thresh.data(), maf.data(), q.data(), MAC_LB, kmac.data(), S_var.get(), U.data(), cov.get(),
                          &n_inf, null_flag.data());
    EXPECT_EQ(kmac, mac);
    for (int j = 0; j < n; j++)
        for (long i = 0; i < N; i++) ASSERT_NEAR(S_var.data[j][i], S[j][i], 1e-15) << j << " " << i;
    expect_set_matches(ref, U.data(), cov.get(), null_flag.data(), n_inf);
}

const TraitCase models[] = {
    {"additive_binary_intercept", true, 1, 1},     {"additive_quantitative_2_covariates", false, 3, 1},
    {"dominant_binary_1_covariate", true, 2, 2},   {"dominant_quantitative_intercept", false, 1, 2},
    {"recessive_binary_3_covariates", true, 4, 3}, {"recessive_quantitative_1_covariate", false, 2, 3},
};
INSTANTIATE_TEST_SUITE_P(Models, VtStats, testing::ValuesIn(models), CaseName());

// One subject, two variants under the threshold, the second missing with q = 0.9 (0.95 for
// the dominant case).
TEST(VtBurdenScore, MissingGenotypesImputed)
{
    // The missing genotype's allele frequency is 1 - q. Additive adds 2 * 0.1 to 1; dominant gives
    // 1 - 0.95 * 0.95 = 0.0975. Recessive needs two alleles in total: with one present, 1 - 0.81 =
    // 0.19; with none, 0.1 * 0.1 = 0.01; with two, 1.
    const struct {
        int model;
        double g0, q1, expected;
    } cases[] = {{1, 1, 0.9, 1.2}, {2, 0, 0.95, 0.0975}, {3, 1, 0.9, 0.19}, {3, 0, 0.9, 0.01}, {3, 2, 0.9, 1.0}};
    for (const auto &c : cases) {
        const double row[2] = {c.g0, -1};
        const double *x0[1] = {row};
        // Both MAFs equal the threshold, so the bound must be inclusive.
        const double maf[2] = {0.01, 0.01}, q[2] = {0.99, c.q1}, thresh = 0.01;
        double s;
        double *S[1] = {&s};
        vt_burden_scores(c.model, 1, 2, x0, 1, &thresh, maf, q, S);
        EXPECT_NEAR(s, c.expected, 1e-15) << "model " << c.model << ", genotype " << c.g0;
    }
}

} // namespace
