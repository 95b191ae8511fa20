// The VT statistics of one gene: one burden score per MAF threshold, their scores and null
// covariance. The maximum over the standardized scores gets its p-value from max_test.h.
#pragma once

#include <cstddef>
#include <vector>

#include "burden/burden.h"
#include "carrier/carriers.h"
#include "nullmodel/score_set.h"

// Burden score over the variants with maf <= t of a subject whose nonzero genotypes are
// variant[0..n-1], value[0..n-1] (missing -1; a zero genotype adds nothing under any model),
// with missing genotypes imputed from q (one minus the in-sample allele frequency). MODEL: 1
// additive (allele count), 2 dominant (carrier, or the chance of carrying), 3 recessive (two
// or more alleles, or the chance of it; throws kovra::Error through getS_REC_impute on a
// non-integer count next to missing genotypes). qm is scratch of one value per variant.
double vt_score(int MODEL, size_t n, const int *variant, const double *value, const double *maf, const double *q,
                double t, double *qm);

// The VT statistics from the carrier form of the gene against the null model nm: each
// threshold's burden score as its nonzero entries in subject order (cols, N_UNIQ, kept by
// the caller), the integer part of each threshold's burden carrier count (mac_thresh), and
// U, cov (N_UNIQ x N_UNIQ) and null_thresh as score_columns gives them. qm and limits (when given): scratch.
// Returns the informative count.
int vt_stats_carriers(const ScoreNull &nm, int MODEL, const Carriers &c, int N_UNIQ, const double *thresh,
                      const double *maf, const double *q, int MAC_LB, int *mac_thresh, SparseColumn *cols,
                      double *U, double **cov, int *null_thresh, std::vector<double> &qm,
                      CarrierLimits *limits = nullptr);
