/*
 * Computes burden scores and carrier counts directly from a dense genotype matrix.
 * reference_burden first totals the observed alleles of each variant, because the frequencies and
 * the allele minimum rest on them, then counts carriers, and last fills the scores test by test.
 * prob_at_least turns a subject's missing genotypes into the dominant and recessive scores. An
 * untestable gene returns with its carrier counts but an empty S.
 */
#include "reference.h"

#include <cmath>

namespace {

struct Variant {
    double alleles = 0; // sum of the observed genotypes
    int observed = 0;
    // A variant with no observed genotype gets frequency 0 instead of 0/0.
    double freq() const { return observed ? alleles / (2.0 * observed) : 0.0; }
};

// Probability that the missing genotypes, each Binomial(2, 1 - q), add at least `need` alleles.
double prob_at_least(const std::vector<double> &q_missing, int need)
{
    // Each missing genotype widens the distribution by two alleles. One at q = 0.9 gives {0.81,
    // 0.18, 0.01}, so need = 2 returns 0.01.
    std::vector<double> dist(1, 1.0); // dist[a] = P(a alleles so far)
    for (double q : q_missing) {
        const double f = 1 - q, pk[3] = {q * q, 2 * f * q, f * f};
        std::vector<double> next(dist.size() + 2, 0.0);
        for (size_t a = 0; a < dist.size(); a++)
            for (int k = 0; k < 3; k++) next[a + k] += dist[a] * pk[k];
        dist = next;
    }
    double below = 0;
    // With need = 0 nothing is summed and the result is 1; with no missing genotypes and need >= 1
    // it is 0.
    for (int a = 0; a < need && a < static_cast<int>(dist.size()); a++) below += dist[a];
    return 1 - below;
}

} // namespace

ReferenceBurden reference_burden(int model, const Genotypes &g, const std::vector<double> &maf,
                                 bool maf_from_sample, double MAF_UB, int MAC_LB)
{
    const size_t N = g.size(), K = maf.size();
    std::vector<Variant> var(K);
    for (size_t i = 0; i < N; i++)
        for (size_t j = 0; j < K; j++)
            if (!std::isnan(g[i][j])) var[j].alleles += g[i][j], var[j].observed++;

    // Compared with <, so a variant at exactly 0.01 is outside the T1 score; the infinite limit
    // lets MB pass this check at any MAF.
    const double limits[3] = {0.01, 0.05, INFINITY};
    const int tests = model == 1 ? 3 : 2;
    ReferenceBurden out;

    // Alleles behind each test, counted over the variants within MAF_UB.
    double alleles_all = 0, alleles[2] = {0, 0};
    bool any_within = false;
    for (size_t j = 0; j < K; j++) {
        if (maf[j] > MAF_UB) continue;
        any_within = true;
        alleles_all += var[j].alleles;
        for (int t = 0; t < 2; t++)
            if (maf[j] < limits[t]) alleles[t] += var[j].alleles;
    }
    // any_within matters when MAC_LB is 0, where the allele count alone would let a gene without
    // eligible variants through.
    out.untestable = !any_within || alleles_all < MAC_LB;

    // Carriers from the raw genotypes; T1/T5 use inclusive limits here, MB every variant.
    const double mac_limits[3] = {0.01, 0.05, 1.0};
    for (int t = 0; t < tests; t++) {
        int carriers = 0;
        for (size_t i = 0; i < N; i++) {
            double sum = 0;
            bool carrier = false;
            for (size_t j = 0; j < K; j++) {
                if (maf[j] > mac_limits[t] || std::isnan(g[i][j])) continue;
                if (g[i][j] >= 1) carrier = true;
                if (g[i][j] > 0.1) sum += g[i][j];
            }
            // Recessive counts a subject by summed alleles, so single alleles at two variants
            // qualify; the other models need one genotype of at least 1.
            carriers += model == 3 ? sum >= 2 : carrier;
        }
        out.mac.push_back(carriers);
    }
    if (out.untestable) return out;

    out.S.assign(tests, std::vector<double>(N, 0.0));
    for (int t = 0; t < tests; t++) {
        if (t < 2 && alleles[t] < MAC_LB) continue; // too few alleles: the score stays 0
        for (size_t i = 0; i < N; i++) {
            double additive = 0, observed_alleles = 0;
            bool carrier = false;
            std::vector<double> q_missing;
            for (size_t j = 0; j < K; j++) {
                // The additive scores leave out variants above MAF_UB altogether.
                if (!(maf[j] < limits[t]) || (model == 1 && maf[j] > MAF_UB)) continue;
                const double f = var[j].freq();
                const bool missing = std::isnan(g[i][j]);
                double weight = 1;
                if (t == 2) {
                    // The added counts keep r strictly between 0 and 1, so the weight stays
                    // finite: 0 alleles in 100 observed genotypes give 1/202.
                    const double r = maf_from_sample ? (var[j].alleles + 1) / (2.0 * var[j].observed + 2) : maf[j];
                    weight = 1 / std::sqrt(r * (1 - r));
                }
                additive += weight * (missing ? 2 * f : g[i][j]);
                if (missing) {
                    q_missing.push_back(1 - f);
                } else if (g[i][j] > 0.5) {
                    carrier = true;
                    observed_alleles += g[i][j];
                }
            }
            double s = additive;
            if (model == 2) s = carrier ? 1.0 : prob_at_least(q_missing, 1);
            if (model == 3) {
                // One observed allele leaves one to come from the missing genotypes; two or more
                // leave none, which makes the score 1.
                const int need = observed_alleles >= 2 ? 0 : 2 - static_cast<int>(observed_alleles);
                s = prob_at_least(q_missing, need);
            }
            out.S[t][i] = s;
        }
    }
    return out;
}
