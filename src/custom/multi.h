// Customized-weight tests: one weighted burden score per weight set of a gene, with their
// scores and null covariance; the maximum over the standardized scores gets its p-value from
// vt/max_test.h. Plain arrays in, caller-allocated outputs.
#pragma once

#include "carrier/carriers.h"
#include "nullmodel/score_set.h"

// Weighted burden scores against the logistic null model.
// In:  x0 (N x N_SNP) raw genotypes (missing -1, imputed as 2 (1 - q)); wt (n_weight x N_SNP)
//      the weight sets; q (N_SNP) one minus the in-sample allele frequency.
// Out: mac_weight[k] = subjects with a genotype above 0.1 at a variant of positive weight in
//      set k; U, cov (n_weight x n_weight) and null_weight as score_columns gives them;
//      *N_MULTI the informative count.
void MULTI_binary(int N, int p, int N_SNP, const double *const *x0, const double *const *z, const double *centerY,
                  const double *v, const double *const *Iz, int n_weight, const double *const *wt, const double *q,
                  int MAC_LB, int *mac_weight, double *U, double **cov, int *N_MULTI, int *null_weight);

// As MULTI_binary against the linear null model (centerY, SigmaSQ, Iz).
void MULTI_quan(int N, int p, int N_SNP, const double *const *x0, const double *const *z, const double *centerY,
                double SigmaSQ, const double *const *Iz, int n_weight, const double *const *wt, const double *q,
                int MAC_LB, int *mac_weight, double *U, double **cov, int *N_MULTI, int *null_weight);

// MULTI_binary or MULTI_quan (as nm says) on the carrier form, from its raw genotypes; cols
// (n_weight columns, scratch kept by the caller). Returns the informative count.
int multi_stats_carriers(const ScoreNull &nm, const Carriers &c, int n_weight, const double *const *wt,
                         const double *q, int MAC_LB, int *mac_weight, SparseColumn *cols, double *U, double **cov,
                         int *null_weight);
