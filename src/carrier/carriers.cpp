/*
 * Builds and reads the carrier form, which holds a gene's entries by variant (col, idx, raw,
 * coded) and by subject (subj, row, at, var, sraw). carriers_clear comes first, then each
 * variant's entries go into idx and raw and carriers_close_variant ends it; carriers_finish then
 * derives coded and the subject view.
 */
#include "carriers.h"

#include <algorithm>
#include <cmath>

void carriers_clear(Carriers &c, long N)
{
    c.N = N;
    c.K = 0;
    // The leading 0 lets variant j span col[j] up to col[j + 1], even when it has no entries.
    c.col.assign(1, 0);
    c.idx.clear();
    c.raw.clear();
    c.coded.clear();
    c.subj.clear();
    c.row.clear();
    c.at.clear();
    c.var.clear();
    c.sraw.clear();
}

void carriers_close_variant(Carriers &c)
{
    c.K++;
    c.col.push_back(static_cast<long>(c.idx.size()));
}

void carriers_finish(Carriers &c)
{
    std::vector<uint64_t> keys;
    carriers_finish(c, keys);
}

void carriers_finish(Carriers &c, std::vector<uint64_t> &keys)
{
    c.coded.assign(c.raw.begin(), c.raw.end());
    // Entry positions grow with the variant, so sorting (subject, position) keys puts each
    // subject's entries in variant order.
    const size_t E = c.idx.size();
    keys.resize(E);
    // The position takes the low 32 bits, so it must stay below 2^32; the shift and mask below
    // undo the packing.
    for (size_t e = 0; e < E; e++) keys[e] = static_cast<uint64_t>(c.idx[e]) << 32 | e;
    std::sort(keys.begin(), keys.end());
    c.at.resize(E);
    c.var.resize(E);
    c.sraw.resize(E);
    int j = 0;
    for (size_t e = 0; e < E; e++) {
        const uint64_t k = keys[e];
        const int s = static_cast<int>(k >> 32);
        const long p = static_cast<long>(k & 0xffffffffu);
        if (c.subj.empty() || c.subj.back() != s) {
            c.subj.push_back(s);
            c.row.push_back(static_cast<long>(e));
        }
        c.at[e] = p;
        // Finds the variant owning position p: with col = {0, 2, 2, 5}, p = 2 gives index 3 and so
        // j = 2, passing over the empty variant 1.
        j = static_cast<int>(std::upper_bound(c.col.begin(), c.col.end(), p) - c.col.begin()) - 1;
        c.var[e] = j;
        c.sraw[e] = c.raw[static_cast<size_t>(p)];
    }
    c.row.push_back(static_cast<long>(E));
}

void carriers_dense_coded(const Carriers &c, int j, double *out)
{
    std::fill(out, out + c.N, 0.0);
    for (long e = c.col[j]; e < c.col[j + 1]; e++) out[c.idx[e]] = c.coded[e];
}

// Appends to idx and val without clearing them, so the caller empties them first.
void carriers_weighted(const Carriers &c, const double *w, std::vector<int> &idx, std::vector<double> &val)
{
    bool finite = true;
    for (int j = 0; j < c.K && finite; j++) finite = std::isfinite(w[j]);
    const size_t subjects = c.subj.size();
    if (finite) {
        for (size_t s = 0; s < subjects; s++) {
            double sum = 0.0;
            for (long e = c.row[s]; e < c.row[s + 1]; e++) sum += w[c.var[e]] * c.coded[c.at[e]];
            if (sum != 0.0) idx.push_back(c.subj[s]), val.push_back(sum);
        }
        return;
    }
    // An infinite or NaN weight times a zero genotype is NaN, so zeros can't be skipped here and
    // every subject is summed over every variant.
    size_t s = 0;
    for (long i = 0; i < c.N; i++) {
        const bool carrier = s < subjects && c.subj[s] == i;
        long e = carrier ? c.row[s] : 0, end = carrier ? c.row[s + 1] : 0;
        double sum = 0.0;
        for (int j = 0; j < c.K; j++) {
            const double x = e < end && c.var[e] == j ? c.coded[c.at[e++]] : 0.0;
            sum += w[j] * x;
        }
        // NaN compares unequal to zero, so a NaN sum is kept as an entry.
        if (sum != 0.0) idx.push_back(static_cast<int>(i)), val.push_back(sum);
        if (carrier) s++;
    }
}
