// The nonzero genotypes of a gene, subject by subject: the VT scores and carrier counts of a
// threshold then cost the carriers' entries only, not N x N_SNP.
#pragma once

#include <cstddef>
#include <vector>

struct SubjectEntries {
    std::vector<int> subject;     // subjects with at least one nonzero entry, ascending
    std::vector<size_t> start;    // entries of subject[s]: start[s] .. start[s + 1] - 1
    std::vector<int> variant;     // the variant of each entry, ascending within a subject
    std::vector<double> value;    // its genotype (missing -1)
};

// Collects the nonzero entries of x0 (N x N_SNP).
void collect_entries(int N, int N_SNP, const double *const *x0, SubjectEntries &e);

// The burden carrier count over the variants with maf <= t, exactly as burdenMAC counts it:
// models 1 and 2, subjects with a genotype >= 1; model 3, subjects whose genotypes above 0.1
// sum to at least 2.
double entries_mac(const SubjectEntries &e, int MODEL, const double *maf, double t);
