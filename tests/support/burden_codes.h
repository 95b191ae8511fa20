// The per-subject burden codes of the VT and customized-weight tests written out from their
// definitions, over one subject's genotypes g (missing -1) at the variants of a gene.
#pragma once

#include <vector>

// VT burden score at threshold t: variants with maf <= t; model 1 additive (a missing genotype
// counts 2 (1 - q)), 2 dominant, 3 recessive (0 or 1 observed alleles next to missing ones:
// the chance that the missing ones bring the count to two).
inline double ref_vt_code(int model, const std::vector<double> &g, const std::vector<double> &maf,
                          const std::vector<double> &q, double t)
{
    double sum = 0, alleles = 0, none = 1;  // none: no allele at any missing genotype
    std::vector<double> qm;
    bool carrier = false;
    for (size_t k = 0; k < g.size(); k++) {
        if (maf[k] > t) continue;
        const bool missing = g[k] < -0.1;
        sum += missing ? 2 * (1 - q[k]) : g[k];
        carrier = carrier || g[k] > 0.5;
        if (g[k] > 0.5) alleles += g[k];
        if (missing) qm.push_back(q[k]), none *= q[k] * q[k];
    }
    if (model == 1) return sum;
    if (model == 2) return carrier ? 1.0 : (1 - none > 0 ? 1 - none : 0.0);
    if (alleles >= 2) return 1.0;
    if (qm.empty()) return 0.0;
    double p = 1 - none;  // at least one allele among the missing
    if (alleles == 0)
        for (size_t a = 0; a < qm.size(); a++) {  // minus exactly one allele, at a
            double one = 2 * (1 - qm[a]) * qm[a];
            for (size_t k = 0; k < qm.size(); k++)
                if (k != a) one *= qm[k] * qm[k];
            p -= one;
        }
    return p;
}

// Carriers behind a VT burden: some genotype >= 1 (models 1, 2), or genotypes above 0.1 that
// sum to 2 or more (model 3), over the variants with maf <= t.
inline bool ref_vt_carrier(int model, const std::vector<double> &g, const std::vector<double> &maf, double t)
{
    double alleles = 0;
    bool carrier = false;
    for (size_t k = 0; k < g.size(); k++) {
        if (maf[k] > t) continue;
        carrier = carrier || g[k] >= 1;
        if (g[k] > 0.1) alleles += g[k];
    }
    return model == 3 ? alleles >= 2 : carrier;
}
