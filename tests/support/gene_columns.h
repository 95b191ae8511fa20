// Seeded genotype columns for the kernel checks of the gene-level tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "score_reference.h"
#include "set_reference.h"

// A case of the kernel checks: the trait type, the design columns (intercept included) and,
// where it matters, the genetic model (1 additive, 2 dominant, 3 recessive).
struct TraitCase {
    const char *name;
    bool binary;
    long D;
    int model = 1;
};

inline void PrintTo(const TraitCase &c, std::ostream *os) { *os << c.name; }

// The null model of a seeded trait of N subjects, fitted by the reference.
inline RefNull seeded_null_model(uint64_t seed, long N, const TraitCase &c)
{
    const PhenoData t = make_trait(seed, N, c.D, c.binary);
    return ref_null_model(t, ref_null_coefficients(t));
}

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
