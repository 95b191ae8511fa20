// The MAF thresholds of a gene's variable-threshold (VT) test, derived from the MAFs of its
// own variants: distinct values, screened by the burden carrier count, merged by rounding to
// fewer significant digits until at most 20 remain.
#pragma once

#include <vector>

#include "burden/burden.h"
#include "carrier/carriers.h"

// Thresholds of one gene. MODEL: 1 additive, 2 dominant, 3 recessive. x0 (n x N_SNP) the raw
// genotypes (missing -1), maf (N_SNP). Out: *n_thresh and thresh[0..*n_thresh-1] (room for
// N_SNP values), in gene order, at most 20, each the unrounded MAF of a variant.
void getThresh(int MODEL, int n, int N_SNP, const double *const *x0, const double *maf, int MAC_LB,
               int *n_thresh, double *thresh);

// Scratch of the thresholds of one gene, kept by a caller that derives them gene after gene.
struct ThreshWork {
    CarrierLimits limits;
    std::vector<double> thresh0, rank, maf_sig;
    std::vector<int> index_vt, keep;
};

// The same thresholds from the carrier form of the gene.
void getThresh_carriers(int MODEL, const Carriers &c, const double *maf, int MAC_LB, int *n_thresh, double *thresh);
void getThresh_carriers(int MODEL, const Carriers &c, const double *maf, int MAC_LB, int *n_thresh, double *thresh,
                        ThreshWork &w);

// rank[i] = 1-based ascending rank of Array[i]; equal values are ranked in their order.
void stable_ranks(int arrayLen, const double *Array, double *rank);

// Merging of N_UNIQ distinct candidates thresh with 0-based ranks rank: index_vt[i] = 1 for a
// survivor (candidate order), *N_UNIQ2 = their number.
void shrinkVT(int N_UNIQ, const double *thresh, const double *rank, int *N_UNIQ2, int *index_vt);

// Rounds each of v[0..M-1] (values in (0, 1)) half up to DIG significant digits, through
// their "%.10f" text truncated to DIG + 1 significant digits.
void sigDigit(int M, double *v, int DIG);
