// Whether one subject carries a gene's burden: the rule behind every carrier count, whatever
// layout holds the subject's genotypes.
#pragma once

#include "nullmodel/genetic_model.h"

// The subject's entries are entry(0) .. entry(n - 1), each a {variant, genotype} pair
// (missing -1); only variants with maf <= limit count. Dominant and additive models: some
// genotype >= 1. Recessive model: the genotypes above 0.1 sum to at least 2.
template <class Entry> inline bool carries_burden(int model, const double *maf, double limit, long n, Entry entry)
{
    double alleles = 0;
    for (long a = 0; a < n; a++) {
        const auto [variant, x] = entry(a);
        if (maf[variant] > limit) continue;
        if (model == MODEL_RECESSIVE) {
            if (x > 0.1) alleles += x;
        } else if (x >= 1) {
            return true;
        }
    }
    return model == MODEL_RECESSIVE && alleles >= 2;
}
