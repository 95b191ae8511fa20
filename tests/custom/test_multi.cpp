// The customized-weight scores, carrier counts and covariance against the definitions
// written out and the matrix-form reference.
#include <gtest/gtest.h>

#include "custom/multi.h"
#include "support/case_name.h"
#include "support/gene_columns.h"
#include "support/set_compare.h"

namespace {

struct Multi {
    std::vector<int> mac, null_flag;
    std::vector<double> U;
    RowTable cov;
    int n_inf = -1;
    explicit Multi(int n) : mac(n), null_flag(n), U(n), cov(n, n) {}
};

Multi run_multi(const RefNull &nm, const Columns &x0, const Columns &wt, const std::vector<double> &q, int MAC_LB)
{
    const int n = static_cast<int>(wt.size()), K = static_cast<int>(q.size());
    RowTable X(x0), W(wt), z(nm.z), Iz(nm.Iz);
    Multi m(n);
    if (nm.binary)
        MULTI_binary(nm.N, nm.D, K, X.get(), z.get(), nm.centerY.data(), nm.v.data(), Iz.get(), n, W.get(), q.data(),
                     MAC_LB, m.mac.data(), m.U.data(), m.cov.get(), &m.n_inf, m.null_flag.data());
    else
        MULTI_quan(nm.N, nm.D, K, X.get(), z.get(), nm.centerY.data(), nm.SigmaSQ, Iz.get(), n, W.get(), q.data(),
                   MAC_LB, m.mac.data(), m.U.data(), m.cov.get(), &m.n_inf, m.null_flag.data());
    return m;
}

class MultiStats : public testing::TestWithParam<TraitCase> {};

TEST_P(MultiStats, MatchDefinitionsAndMatrixForm)
{
    const TraitCase c = GetParam();
    const long N = 100;
    const int MAC_LB = 2;
    const RefNull nm = seeded_null_model(70 + c.D, N, c);
    const Columns raw = raw_columns(900 + c.D, N, {0.02, 0.05, 0.01, 0.08, 0.03}, 0.05);
    std::vector<double> q;
    for (const auto &g : raw) q.push_back(major_frequency(g));
    // Weight sets: positive, one negative weight, all zero, twice the first, one variant alone.
    const Columns wt = {{1, 2, 0.5, 3, 1}, {1, -2, 0.5, 0, 4}, {0, 0, 0, 0, 0}, {2, 4, 1, 6, 2}, {0, 0, 7, 0, 0}};
    const int n = static_cast<int>(wt.size());

    Columns S(n, std::vector<double>(N, 0.0));
    std::vector<int> mac(n, 0);
    for (int k = 0; k < n; k++)
        for (long i = 0; i < N; i++) {
            bool carrier = false;
            for (size_t j = 0; j < q.size(); j++) {
                const double g = raw[j][i];
                S[k][i] += (g < -0.1 ? 2 * (1 - q[j]) : g) * wt[k][j];
                carrier = carrier || (wt[k][j] > 0 && g > 0.1);
            }
            mac[k] += carrier;
        }
    const RefSet ref = ref_score_set(nm, S, mac, MAC_LB);
    EXPECT_EQ(ref.null_flag[2], 1);
    EXPECT_EQ(ref.n_inf, 4);

    const Multi m = run_multi(nm, transpose(raw), wt, q, MAC_LB);
    EXPECT_EQ(m.mac, mac);
    expect_set_matches(ref, m.U.data(), m.cov.rows.data(), m.null_flag.data(), m.n_inf);
}

const TraitCase traits[] = {{"binary_intercept", true, 1},
                       {"binary_2_covariates", true, 3},
                       {"quantitative_1_covariate", false, 2},
                       {"quantitative_3_covariates", false, 4}};
INSTANTIATE_TEST_SUITE_P(Traits, MultiStats, testing::ValuesIn(traits), CaseName());

// Three subjects against a null model whose residual is 1 at subject 0 and 10 at subject 1,
// so that U shows the burden scores: 2 x 1 + 1 x 2 (1 - 0.9) = 2.2 at subject 0; with a
// negative weight, 1 - 0.5 = 0.5 at subject 0 and -0.5 at subject 1, who is no carrier.
TEST(MultiBurden, ImputedAndNegativeWeights)
{
    RefNull nm;
    nm.N = 3, nm.D = 1, nm.binary = true;
    nm.z = {{1}, {1}, {1}};
    nm.centerY = {1, 10, 0};
    nm.v = {0.25, 0.25, 0.25};
    nm.Iz = {{1 / 0.75}};
    const Columns x0 = {{1, -1}, {0, 0}, {0, 0}};
    const Multi imputed = run_multi(nm, x0, {{2, 1}}, {0.99, 0.9}, 1);
    EXPECT_NEAR(imputed.U[0], 2.2, 1e-15);
    EXPECT_EQ(imputed.mac[0], 1);

    const Multi negative = run_multi(nm, {{1, 1}, {0, 1}, {0, 0}}, {{1, -0.5}}, {0.9, 0.9}, 1);
    EXPECT_NEAR(negative.U[0], 0.5 * 1 - 0.5 * 10, 1e-15);
    EXPECT_EQ(negative.mac[0], 1);
}

} // namespace
