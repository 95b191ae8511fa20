// The resampled statistics on a gene's variant scores. SKAT-O's is compared through each
// rho's quantile at the observed smallest p-value; on seeded genes and score vectors it must
// decide "at least as extreme" exactly as the smallest tail over the grid, evaluated in full,
// does. ACAT-V's must be the combination of the asymptotic ACAT-V.
#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <cmath>

#include "omnibus/cauchy.h"
#include "omnibus/mixture_tail.h"
#include "omnibus/skato.h"
#include "resample/variant_tests.h"
#include "support/gene_columns.h"
#include "support/set_reference.h"

namespace {

// The smallest tail over the grid of the scores U, each rho's mixture as SKAT-O keeps it.
double smallest_tail(SkatoWork &w, const VariantTests &v, const std::vector<double> &U)
{
    double Q[SKATO_GRID];
    skato_q(v, U.data(), 1, 1.0, Q);
    double pmin = 1;
    for (int k = 0; k < SKATO_GRID; k++) {
        int fault = 0;
        const double p = mixture_upper_tail(w.rho_r[k], &w.rho_lambda[static_cast<size_t>(k) * w.rho_m], Q[k],
                                            1e-6, 1e-5, w.mix, &fault);
        pmin = std::min(pmin, p);
    }
    return pmin;
}

TEST(VariantTests, SkatoQuantilesCountAsTheSmallestTail)
{
    const long N = 300;
    const struct {
        int m;
        bool binary;
        long D;
        double scale;
    } genes[] = {{1, true, 2, 2.0}, {4, false, 1, 1.0}, {9, true, 3, 1.5}, {20, false, 4, 3.0}};
    gsl_rng *rng = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(rng, 11);
    for (size_t g = 0; g < std::size(genes); g++) {
        SCOPED_TRACE("gene " + std::to_string(g));
        const auto &c = genes[g];
        const RefNull nm = seeded_null_model(900 + g, N, {"", c.binary, c.D});
        std::vector<double> mafs;
        for (int k = 0; k < c.m; k++) mafs.push_back(0.01 + 0.01 * ((k * 3 + static_cast<int>(g)) % 4));
        const Columns x = raw_columns(950 + 40 * g, N, mafs, 0.0);
        std::vector<int> mac(x.size(), 0);
        RefSet ref = ref_score_set(nm, x, mac, 0);
        std::vector<double> wsq(x.size());
        for (size_t k = 0; k < x.size(); k++) wsq[k] = std::pow(gsl_ran_beta_pdf(mafs[k], 1, 25), 2);
        for (double &u : ref.U) u *= c.scale;
        RowTable cov(ref.cov);
        SkatoWork w;
        double p = 0;
        ASSERT_EQ(skato_pvalue(c.m, ref.U.data(), cov.get(), wsq.data(), w, &p), SKATO_DONE);
        VariantTests v;
        const int argmin = skato_quantiles(w, v.q);
        ASSERT_GE(argmin, 0);
        for (double s : wsq) v.w.push_back(std::sqrt(s));
        // The observed scores are exactly at their own quantile.
        EXPECT_EQ(variant_stat(v, VariantStat::skato, ref.U.data(), nullptr, 1, 1.0), 1.0);
        const double observed = w.pmin;
        EXPECT_NEAR(smallest_tail(w, v, ref.U), observed, 1e-9 * observed);
        int more = 0, less = 0;
        for (int r = 0; r < 120; r++) {
            std::vector<double> U = ref.U;
            for (double &u : U) u *= gsl_ran_flat(rng, -1.6, 1.6);
            const double pmin = smallest_tail(w, v, U);
            // Within the tails' own accuracy of the observed value either answer is right.
            if (std::fabs(pmin - observed) < 1e-4 * observed + 1e-9) continue;
            const bool counted = variant_stat(v, VariantStat::skato, U.data(), nullptr, 1, 1.0) >= 1.0;
            EXPECT_EQ(counted, pmin < observed) << "resample " << r << " smallest tail " << pmin;
            (counted ? more : less)++;
        }
        EXPECT_GT(more, 5);
        EXPECT_GT(less, 5);
    }
    gsl_rng_free(rng);
}

// A resampled trait on which every Q is 0 or infinite, and a smallest p-value of 1.
TEST(VariantTests, SkatoDegenerateCases)
{
    VariantTests v;
    v.w = {2.0, 1.0};
    const double zero[] = {0.0, 0.0}, large[] = {1e6, -1e6};
    // Every q 0: every trait is as extreme, so the statistic is 0 for all.
    EXPECT_EQ(variant_stat(v, VariantStat::skato, large, nullptr, 1, 1.0), 0.0);
    for (int k = 0; k < SKATO_GRID; k++) v.q[k] = k == 2 ? 4.0 : INFINITY;
    EXPECT_EQ(variant_stat(v, VariantStat::skato, zero, nullptr, 1, 1.0), 0.0);
    EXPECT_GT(variant_stat(v, VariantStat::skato, large, nullptr, 1, 1.0), 1.0);
}

// ACAT-V: exp(-statistic) is the asymptotic ACAT-V of the same |Z| (unit variances), p-values
// of 1 and below 1e-15 included; SKAT is the weighted sum of squares over sigma2.
TEST(VariantTests, AcatvAndSkatAreTheAsymptoticStatistics)
{
    const std::vector<double> maf = {0.01, 0.003, 0.04, 0.2};
    VariantTests v;
    std::vector<double> wsq;
    for (double f : maf) {
        const double w = gsl_ran_beta_pdf(f, 1, 25);
        v.w.push_back(w), wsq.push_back(w * w), v.acat_w.push_back(w * w * f * (1 - f));
    }
    const std::vector<std::vector<double>> cases = {
        {0.0, 0.0, 0.0, 0.0}, {1.2, -0.3, 2.5, 0.1}, {8.5, 0.2, -0.4, 1.0}, {-3.0, 9.0, 0.0, 2.0}};
    RowTable unit({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}});
    for (const std::vector<double> &Z : cases) {
        std::vector<double> absZ, p(Z.size());
        for (double z : Z) absZ.push_back(std::fabs(z));
        const double expected = acat_v(4, Z.data(), unit.get(), maf.data(), wsq.data(), p.data());
        const double T = variant_stat(v, VariantStat::acatv, nullptr, absZ.data(), 1, 1.0);
        EXPECT_NEAR(std::exp(-T), expected, 1e-12 * expected) << Z[0] << " " << Z[1];
        double Q = 0;
        for (size_t j = 0; j < Z.size(); j++) Q += wsq[j] * Z[j] * Z[j];
        EXPECT_NEAR(variant_stat(v, VariantStat::skat, Z.data(), nullptr, 1, 2.0), Q / 2, 1e-12 * Q);
    }
}

} // namespace
