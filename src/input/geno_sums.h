// Per-variant sums of the loading pass, shared by every genotype source so that the same
// genotypes give the same summaries, bit for bit, whatever file they come from.
#pragma once

#include <limits>
#include <vector>

#include "input/geno_source.h"
#include "input/genotype.h"

// Running sums of one variant in subject order.
struct VariantSums {
    long missing = 0;
    double sum = 0.0, lo = 0.0, hi = 0.0;
    bool seen = false;

    void add(double v)
    {
        if (!seen) lo = hi = v, seen = true;
        else if (v < lo) lo = v;
        else if (v > hi) hi = v;
        sum += v;
    }
};

// A genotype counts copies of the coded allele: a dosage between 0 and 2. Anything else (-9
// or -1 as a missing code of other tools, a 3) is an error rather than a guess.
inline bool in_genotype_range(double v) { return v >= 0.0 && v <= 2.0; }

// The summaries of the variants in file order, gathered before they are moved into GenoData.
struct SummaryColumns {
    std::vector<double> maf, naRate;
    std::vector<int> singular;

    // MAF = mean of the present genotypes / 2 (NaN when none is present).
    void add(const VariantSums &s, long N)
    {
        const long present = N - s.missing;
        maf.push_back(present > 0 ? s.sum / (2.0 * static_cast<double>(present))
                                  : std::numeric_limits<double>::quiet_NaN());
        naRate.push_back(static_cast<double>(s.missing) / static_cast<double>(N));
        singular.push_back(s.lo == s.hi ? 1 : 0);
    }
    // Whether `task` picks the variant added last.
    bool picked_by(const RowTask *task) const
    {
        return task && task->wants(maf.back(), naRate.back(), singular.back());
    }
    void append(const SummaryColumns &more)
    {
        maf.insert(maf.end(), more.maf.begin(), more.maf.end());
        naRate.insert(naRate.end(), more.naRate.begin(), more.naRate.end());
        singular.insert(singular.end(), more.singular.begin(), more.singular.end());
    }
    // Copies the columns into out and sets its row count from out.snpID.
    void store(GenoData &out) const
    {
        const long M = static_cast<long>(out.snpID.size());
        out.NROW = M;
        out.maf = DVec(0, M - 1);
        out.naRate = DVec(0, M - 1);
        out.singular = IVec(0, static_cast<int>(M - 1));
        for (long r = 0; r < M; r++) {
            out.maf[r] = maf[r];
            out.naRate[r] = naRate[r];
            out.singular[r] = singular[r];
        }
    }
};
