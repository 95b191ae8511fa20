// SKAT: per-variant scores with their null covariance and weights, the SKAT statistic and its
// p-value, and the p-value dispatcher shared with the maximum test. Plain arrays in,
// caller-allocated outputs; nothing here prints or stops the run.
#pragma once

#include <memory>
#include <vector>

#include "carrier/carriers.h"
#include "nullmodel/score_set.h"
#include "vt/max_test.h"

// Per-variant scores of a gene against the logistic null model.
// In:  x (N x N_SNP) the gene's genotypes as recoded by the burden step; z (N x p); the null
//      model (centerY, v, Iz); MAC_LB.
// Out: mac_thresh[i] = number of subjects with x[j][i] >= 1; U, cov (N_SNP x N_SNP) and
//      null_thresh as score_columns gives them; *N_WT the informative count.
void SKAT_binary(int N, int p, int N_SNP, const double *const *x, const double *const *z,
                 const double *centerY, const double *v, const double *const *Iz, int MAC_LB,
                 int *mac_thresh, double *U, double **cov, int *N_WT, int *null_thresh);

// As SKAT_binary against the linear null model (centerY, SigmaSQ, Iz); the scores are divided
// by SigmaSQ and the covariances by SigmaSQ^2, the residual covariance carrying N / (N - p).
void SKAT_quan(int N, int p, int N_SNP, const double *const *x, const double *const *z,
               const double *centerY, double SigmaSQ, const double *const *Iz, int MAC_LB,
               int *mac_thresh, double *U, double **cov, int *N_WT, int *null_thresh);

// SKAT_binary or SKAT_quan (as nm says) on the carrier form, from its coded genotypes; cols
// (K columns, scratch kept by the caller). Returns the informative count.
int skat_scores_carriers(const ScoreNull &nm, const Carriers &c, int MAC_LB, int *mac, SparseColumn *cols, double *U,
                         double **cov, int *null_flag);

// Squared Beta(1, 25) density at each variant's MAF: weight_sq[i] = (25 (1 - maf)^24)^2.
void skat_weights_sq(int N_SNP, const double *maf, double *weight_sq);

// What a SKAT computation reports besides its numbers; the caller owns the console.
enum SkatStatus {
    SKAT_NOT_RUN = 0,        // no variant with positive variance: nothing computed
    SKAT_DONE = 1,           // the statistic and p-value were computed
    SKAT_NO_EIGENVALUE = 2,  // no eigenvalue >= 0: p-value PVALUE_NO_STATISTIC
    SKAT_EIGEN_FAILED = 3,   // the eigen-solver failed (no memory): nothing usable
};

// Davies (1980) tail of the SKAT statistic Q = sum_i weight[i] S[i]^2 for m >= 1 variants with
// covariance covS (m x m). The eigenvalues of diag(sqrt(w)) covS diag(sqrt(w)) sorted by
// absolute value, those above 1e-5 times the mean of the non-negative ones kept, give the
// mixture of one-degree chi-squares; the p-value is 1 - P(Q' < Q), 2 when Davies fails. Where
// Davies' absolute accuracy leaves it below 1e-6, the tail comes from chisq_mixture_tail,
// accurate in relative terms.
// Out: *T = Q, *T_pvalue, *errorInd = Davies' fault code (unchanged without an eigenvalue).
SkatStatus SKAT(int m, const double *S, const double *const *covS, const double *weight, double *T,
                double *T_pvalue, int *errorInd);

// Scratch of SKAT and the dispatcher below, kept by a caller that computes many p-values, so
// that a gene no larger than an earlier one allocates nothing.
struct EigenSpace;  // the eigen-solver's workspace
struct EigenSpaceFree {
    void operator()(EigenSpace *e) const;
};
struct SkatWork {
    std::vector<double> KK, eval, evec, lambda0, lambda, delta;
    std::vector<int> h, order;
    std::unique_ptr<EigenSpace, EigenSpaceFree> eigen;
    std::vector<int> sel;
    std::vector<double> S, w, cov;
    std::vector<const double *> rows;
    MaxTestWork max;
};

SkatStatus SKAT(int m, const double *S, const double *const *covS, const double *weight, double *T,
                double *T_pvalue, int *errorInd, SkatWork &work);

// The p-value dispatcher. method 1: maximum test over the statistics (see vt/max_test.h);
// method 2: SKAT over the variants with V[i][i] > 0 (or NaN), PVALUE_NO_STATISTIC and SKAT_NOT_RUN when there
// is none. Returns the SKAT status for method 2 and SKAT_NOT_RUN for method 1.
SkatStatus ORVEL_metaPval_v2(int method, int n_thresh, const double *U, const double *const *V,
                             const double *weight, double *T, double *pvalue, int *inform);
SkatStatus ORVEL_metaPval_v2(int method, int n_thresh, const double *U, const double *const *V,
                             const double *weight, double *T, double *pvalue, int *inform, SkatWork &work);
