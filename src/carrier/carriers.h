// A gene's genotypes as carriers: for each variant, in subject order, the subjects whose
// genotype is not 0 (missing ones included, as -1) with the value read and the value the
// genetic model codes it to. Every gene-level sum skips the zero genotypes only: a zero term
// adds nothing to a sum that starts at +0, so the sums equal those over all N subjects.
// The arrays are cleared, not freed, from gene to gene.
#pragma once

#include <cstdint>
#include <vector>

struct Carriers {
    long N = 0;  // subjects
    int K = 0;   // variants
    // Variant j's entries are [col[j], col[j + 1]), subjects ascending.
    std::vector<long> col;
    std::vector<int> idx;        // subject
    std::vector<double> raw;     // as read; missing -1
    std::vector<double> coded;   // after the burden step's filling and recoding (may be 0)
    // The same entries subject by subject: subjects subj[s] ascending, their entries
    // at[row[s] .. row[s + 1]) in variant order, var[] the variant of each.
    std::vector<int> subj;
    std::vector<long> row;
    std::vector<long> at;
    std::vector<int> var;
    std::vector<double> sraw;    // the raw value of each entry of the subject view

    long entries() const { return static_cast<long>(idx.size()); }
};

// Starts a gene of N subjects (keeps the arrays' room).
void carriers_clear(Carriers &c, long N);

// Closes the current variant after its entries were appended to idx and raw.
void carriers_close_variant(Carriers &c);

// Builds the subject view once every variant is in; coded starts as a copy of raw. keys:
// scratch, one per reading thread rather than one per gene held.
void carriers_finish(Carriers &c, std::vector<uint64_t> &keys);
void carriers_finish(Carriers &c);

// The sums sum_j w[j] coded_ij of every subject in variant order, appended to (idx, val)
// where not 0: the dense sums over all K variants. A weight that is not finite makes the
// terms of the zero genotypes NaN, so then every subject is summed over all K variants.
void carriers_weighted(const Carriers &c, const double *w, std::vector<int> &idx, std::vector<double> &val);

// Writes variant j's coded values into out[0 .. N-1] (zeros elsewhere).
void carriers_dense_coded(const Carriers &c, int j, double *out);
