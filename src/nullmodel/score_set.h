// Score statistics of a set of candidate columns (a gene's variants, its VT burden scores or
// its customized weighted burdens) against the null model, with their null covariance.
//
// The covariance of two columns a and b is a' R b, where R is the null covariance of the
// residuals after projecting out the covariates: R = W - W Z Iz Z' W for a binary trait
// (W = diag(v)) and s2 (I - Z Iz Z') for a quantitative trait, s2 = SigmaSQ N / (N - D).
// R is never formed: a' R b = sum_i a_i b_i v_i - (Z'Wa)' Iz (Z'Wb), which costs O(N D) per
// column and, since candidate columns are mostly zero, O(nonzeros) per pair.
#pragma once

#include <vector>

#include "numeric/matrix.h"

// The nonzero entries of one column of N values, in ascending subject order.
struct SparseColumn {
    std::vector<int> idx;
    std::vector<double> val;
};

// Collects the nonzero entries of the column first[0], first[stride], ..., first[(N-1) stride].
void sparse_column(int N, const double *first, long stride, SparseColumn &col);

// Scratch of score_columns, kept by a caller that scores many sets so that a set no larger
// than an earlier one allocates nothing.
struct ScoreSetWork {
    DMat ZtZ;                   // D x D, when the null model does not bring it
    DMat xtx;                   // [1..D+1][1..D+1]: one column's cross-product with the covariates
    std::vector<double> ZWc;    // K x D: Z'Wc (binary) or Z'c (quantitative)
    std::vector<double> ZWcIz;  // K x D: (Z'Wc)' Iz
};

// The null model the columns are scored against (arrays as in nullmodel.h).
struct ScoreNull {
    int N = 0, D = 0;
    int binary = 0;
    const double *const *z = nullptr;  // N x D, column 0 the intercept
    const double *centerY = nullptr;   // N residuals
    const double *v = nullptr;         // N variance weights (binary trait)
    double SigmaSQ = 0.0;              // residual variance, divisor N (quantitative trait)
    const double *const *Iz = nullptr; // D x D
    const double *const *ZtZ = nullptr; // D x D: Z'Z when the caller keeps it (else summed here)
    ScoreSetWork *work = nullptr;       // the caller's scratch (else made for the call)
};

// Z'Z of the N x D covariates, summed in subject order as score_columns does.
void covariate_cross_product(int N, int D, const double *const *z, double **ZtZ);

// Informative-column check of one candidate column `score` (n values) against the n x p
// covariates: *singular_score = 1 when the column is constant, *singular_covariates = 1 when
// |det([score, z]'[score, z])| < 1e-20 (the column is collinear with the covariates, or the
// covariates among themselves). Both flags are 0 otherwise.
void checkWarning_Kovra(int n, int p, const double *score, const double *const *covariates,
                        int *singular_score, int *singular_covariates);

// Screening, scores and covariance of K candidate columns.
// In:  cols[0..K-1]; mac[0..K-1] the carrier count behind each column; MAC_LB.
// Out: null_flag[k] = 1 for a non-informative column (mac[k] < MAC_LB, a constant column, a
//      singular cross-product with the covariates, or a null variance <= 0), else 0;
//      U[k] = sum_i centerY_i col_k[i] (quantitative: divided by SigmaSQ), 0 when
//      non-informative; cov (K x K, 0-based, caller-allocated) the covariance of the scores
//      (quantitative: divided by SigmaSQ^2), with the rows and columns of non-informative
//      columns 0. Returns the number of informative columns.
int score_columns(const ScoreNull &nm, int K, const SparseColumn *cols, const int *mac, int MAC_LB,
                  double *U, double **cov, int *null_flag);
