// The MAF thresholds of a gene's variable-threshold (VT) test, derived from the MAFs of its
// own variants: distinct values, screened by the burden carrier count, merged by rounding to
// fewer significant digits until at most 20 remain.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "burden/burden.h"
#include "carrier/carriers.h"

// Scratch of the thresholds of one gene, kept by a caller that derives them gene after gene.
struct ThreshWork {
    CarrierLimits limits;
    std::vector<double> thresh0, rank, maf_sig;
    std::vector<int> index_vt, keep;
    std::vector<std::pair<double, int>> order;
};

// Thresholds of one gene from its carrier form. MODEL: 1 additive, 2 dominant, 3 recessive;
// maf (K). Out: *n_thresh and thresh[0..*n_thresh-1] (room for K values), in gene order, at
// most 20, each the unrounded MAF of a variant.
void getThresh_carriers(int MODEL, const Carriers &c, const double *maf, int MAC_LB, int *n_thresh, double *thresh);
void getThresh_carriers(int MODEL, const Carriers &c, const double *maf, int MAC_LB, int *n_thresh, double *thresh,
                        ThreshWork &w);

// rank[i] = 1-based ascending rank of Array[i]; equal values are ranked in their order.
void stable_ranks(int arrayLen, const double *Array, double *rank);
// The same with its sort in the caller's order.
void stable_ranks(int arrayLen, const double *Array, double *rank, std::vector<std::pair<double, int>> &order);

// Merging of N_UNIQ distinct candidates thresh with 0-based ranks rank: index_vt[i] = 1 for a
// survivor (candidate order), *N_UNIQ2 = their number.
void shrinkVT(int N_UNIQ, const double *thresh, const double *rank, int *N_UNIQ2, int *index_vt);
// The same with its arrays in the caller's maf_sig and keep.
void shrinkVT(int N_UNIQ, const double *thresh, const double *rank, int *N_UNIQ2, int *index_vt,
              std::vector<double> &maf_sig, std::vector<int> &keep);

// Rounds each of v[0..M-1] (values in (0, 1)) half up to DIG significant digits, through
// their "%.10f" text truncated to DIG + 1 significant digits.
void sigDigit(int M, double *v, int DIG);

// Most thresholds a derived list keeps.
inline constexpr int MAX_THRESH = 20;

// The thresholds of a gene of N_SNP variants whose burden carrier count at a MAF bound t is
// mac(t), as getThresh_carriers gives them; w: scratch.
template <class Mac>
void thresholds_from(int N_SNP, const double *maf, int MAC_LB, Mac mac, int *n_thresh, double *thresh,
                     ThreshWork &w)
{
    *n_thresh = 0;
    if (mac(1.0) < MAC_LB) return;

    std::vector<double> &thresh0 = w.thresh0;
    thresh0.clear();
    for (int j = 0; j < N_SNP; j++) {
        bool first = true;
        for (int k = 0; k < j && first; k++) first = maf[k] != maf[j];
        if (!first) continue;
        if (mac(maf[j]) < MAC_LB) continue;
        thresh0.push_back(maf[j]);
    }
    const int N_UNIQ = static_cast<int>(thresh0.size());
    if (N_UNIQ <= MAX_THRESH) {
        for (int i = 0; i < N_UNIQ; i++) thresh[i] = thresh0[i];
        *n_thresh = N_UNIQ;
        return;
    }
    std::vector<double> &rank = w.rank;
    std::vector<int> &index_vt = w.index_vt;
    rank.resize(static_cast<size_t>(N_UNIQ));
    index_vt.resize(static_cast<size_t>(N_UNIQ));
    stable_ranks(N_UNIQ, thresh0.data(), rank.data(), w.order);
    for (double &r : rank) r -= 1;
    int N_UNIQ2 = 0;
    shrinkVT(N_UNIQ, thresh0.data(), rank.data(), &N_UNIQ2, index_vt.data(), w.maf_sig, w.keep);
    for (int i = 0; i < N_UNIQ; i++)
        if (index_vt[i]) thresh[(*n_thresh)++] = thresh0[i];
}
