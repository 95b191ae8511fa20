// Seeded genotype columns for the kernel checks of the gene-level tests.
#pragma once

#include <cstdint>
#include <vector>

#include "score_reference.h"

// One raw column per MAF (missing -1 at the rate na_rate), from consecutive seeds.
inline std::vector<std::vector<double>> raw_columns(uint64_t seed, long N, const std::vector<double> &mafs,
                                                    double na_rate)
{
    std::vector<std::vector<double>> cols;
    for (double maf : mafs) cols.push_back(make_genotypes(seed++, N, maf, na_rate));
    return cols;
}

// One minus the in-sample frequency of the coded allele, over the non-missing genotypes.
inline double major_frequency(const std::vector<double> &g)
{
    double sum = 0, n = 0;
    for (double x : g)
        if (x >= 0) sum += x, n += 2;
    return 1 - sum / n;
}
