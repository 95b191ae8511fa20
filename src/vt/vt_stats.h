// The VT statistics of one gene: one burden score per MAF threshold, their scores and null
// covariance. The maximum over the standardized scores gets its p-value from max_test.h.
#pragma once

#include <vector>

#include "burden/burden.h"
#include "carrier/carriers.h"
#include "nullmodel/score_set.h"

// Burden score of every subject for every threshold: S_var[j][i] (N_UNIQ x N), built from the
// variants with maf <= thresh[j]; missing genotypes (x0 < -0.1) are imputed from q (one minus
// the in-sample allele frequency). MODEL: 1 additive (allele count), 2 dominant (carrier, or
// the chance of carrying), 3 recessive (two or more alleles, or the chance of it; throws
// kovra::Error through getS_REC_impute on a non-integer count next to missing genotypes).
void vt_burden_scores(int MODEL, int N, int N_SNP, const double *const *x0, int N_UNIQ, const double *thresh,
                      const double *maf, const double *q, double **S_var);

// VT statistics against the logistic null model. Fills S_var (the burden scores, N_UNIQ x N),
// mac_thresh (integer part of the burden carrier count per threshold), U, cov (N_UNIQ x
// N_UNIQ), null_thresh, and *N_WT the informative count, as score_columns gives them.
void VT_binary_fixThresh(int MODEL, int N, int p, int N_SNP, const double *const *x0, const double *const *z,
                         const double *centerY, const double *v, const double *const *Iz, int N_UNIQ,
                         const double *thresh, const double *maf, const double *q, int MAC_LB, int *mac_thresh,
                         double **S_var, double *U, double **cov, int *N_WT, int *null_thresh);

// As VT_binary_fixThresh against the linear null model (centerY, SigmaSQ, Iz).
void VT_quan_fixThresh(int MODEL, int N, int p, int N_SNP, const double *const *x0, const double *const *z,
                       const double *centerY, double SigmaSQ, const double *const *Iz, int N_UNIQ,
                       const double *thresh, const double *maf, const double *q, int MAC_LB, int *mac_thresh,
                       double **S_var, double *U, double **cov, int *N_WT, int *null_thresh);

// The VT statistics from the carrier form of the gene against the null model nm: each
// threshold's burden score as its nonzero entries in subject order (cols, N_UNIQ, kept by
// the caller), the rest as VT_binary_fixThresh gives it. qm and limits (when given): scratch.
// Returns the informative count.
int vt_stats_carriers(const ScoreNull &nm, int MODEL, const Carriers &c, int N_UNIQ, const double *thresh,
                      const double *maf, const double *q, int MAC_LB, int *mac_thresh, SparseColumn *cols,
                      double *U, double **cov, int *null_thresh, std::vector<double> &qm,
                      CarrierLimits *limits = nullptr);
