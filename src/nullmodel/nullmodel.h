// Null models of the trait on the covariates (linear for a quantitative trait, logistic for
// a binary one) and the score statistic of one variable against them.
//
// Plain arrays throughout: vectors are 0-based double arrays of the length named, z and x are
// N x D row tables (column 0 the intercept), Iz is a D x D row table. Outputs are allocated by
// the caller. No routine prints or keeps state; sums run over subjects in ascending order and
// over columns in ascending order, so results repeat to the last digit.
#pragma once

#include "numeric/pvalue.h"

// ---- moments.cpp

// Sum of x[nl..nh] divided by the count.
double mean(const double *x, long nl, long nh);
// Standard deviation of x[nl..nh] around mean_x with divisor the count; never below 1e-10.
double sd(const double *x, long nl, long nh, double mean_x);

// ---- linear.cpp

// Least-squares coefficients of y (N) on the P columns of x (N x P) through the explicit
// inverse of X'X (no rank check). Output: vbeta (P).
void linearMLE(int N, int P, const double *y, const double *const *x, double *vbeta);

// Residuals of the least-squares fit of linearMLE: ry_i = y_i - sum_j vbeta_j x_ij, the
// subtraction applied column by column. Output: ry (N).
void linearResidual(int N, int P, const double *y, const double *const *x, double *ry);

// Linear null model of y (N) on z (N x D). Outputs: centerY (N) the residuals, *SigmaSQ their
// mean square (divisor N), Iz (D x D) the inverse of Z'Z (unscaled, depends on z alone).
void score_yz_quanTrait(int N, int D, const double *y, const double *const *z, double *centerY,
                        double *SigmaSQ, double **Iz);

// Residuals of y for the given coefficients gamma (D): centerY (N) and their mean square
// *SigmaSQ. Iz is accepted for symmetry with score_yz_quanTrait and not touched.
void score_yz_quanTrait_gamma(int N, int D, const double *y, const double *const *z,
                              const double *gamma, double *centerY, double *SigmaSQ, double **Iz);

// ---- logistic.cpp

// Return values of logisticReg_v0 and p_null. On LOGISTIC_NOT_CONVERGED the caller prints
// "\nLogisticReg Warning:MLE iteration NOT converge!\n" on standard output.
enum LogisticStatus { LOGISTIC_CONVERGED = 0, LOGISTIC_NOT_CONVERGED = 1 };

// Maximum-likelihood logistic regression of y (N, each 0.0 or 1.0) on x (N x D), by
// Newton-Raphson from the intercept-only start log(ybar / (1 - ybar)), with up to 15 step
// halvings when the log-likelihood falls. Converged when the relative change of the
// log-likelihood is below 1e-8; at most 5000 steps, after which the last step is kept.
// Output: vbeta1 (D). A singular information matrix with a zero row ends the run (invv).
int logisticReg_v0(int N, int D, const double *y, const double *const *x, double *vbeta1);

// Logistic null-model quantities for the coefficients gamma (D): centerY (N) = y - p,
// v (N) = p (1 - p), Iz (D x D) = inverse of Z'WZ with W = diag(v).
void score_yz_gamma(int N, int D, const double *y, const double *const *z, const double *gamma,
                    double *centerY, double *v, double **Iz);

// Fits the logistic model itself (logisticReg_v0) and writes the fitted probabilities pY (N).
// Returns the status of that fit.
int p_null(int N, int D, const double *y, const double *const *x, double *pY);

// ---- score.cpp

// Score statistic of the variable S (N, missing values already filled) against the logistic
// null model (centerY, v, Iz of score_yz_gamma). y is accepted and not used.
// Outputs: SZ (D) = Z'WS, *U_output = S'(y - p), *V_output = S'WS - S'WZ Iz Z'WS.
// Returns Z = U / sqrt(V): infinite or NaN when V is 0, NaN when V < 0.
double score_stat(int N, int D, const double *y, const double *S, const double *const *z,
                  const double *centerY, const double *v, const double *const *Iz, double *SZ,
                  double *U_output, double *V_output);

// As score_stat against the linear null model (centerY, SigmaSQ, Iz of score_yz_quanTrait).
// Outputs: SZ (D) = Z'S, *U_output = S'centerY / SigmaSQ,
// *V_output = (S'S - S'Z Iz Z'S) / SigmaSQ. Returns Z = U / sqrt(V).
double score_stat_quanTrait(int N, int D, const double *y, const double *S,
                            const double *const *z, const double *centerY, double SigmaSQ,
                            const double *const *Iz, double *SZ, double *U_output,
                            double *V_output);

// True when S (N) holds the same value for every subject. Such a variable lies in the
// intercept's span: its variance is 0, and only rounding decides whether U / sqrt(V) comes out
// as a number, so callers never score it.
bool constant_variable(int N, const double *S);

// score_stat and score_stat_quanTrait of a variable given by its n nonzero values val at the
// subjects idx[0 .. n-1] (ascending), equal to the dense ones to the last bit; and whether
// such a variable of N subjects is the same for every subject.
double score_stat_sparse(int n, const int *idx, const double *val, int D, const double *const *z,
                         const double *centerY, const double *v, const double *const *Iz, double *SZ,
                         double *U_output, double *V_output);
double score_stat_quanTrait_sparse(int n, const int *idx, const double *val, int D, const double *const *z,
                                   const double *centerY, double SigmaSQ, const double *const *Iz, double *SZ,
                                   double *U_output, double *V_output);
bool constant_sparse(int N, int n, const double *val);

// Two-sided normal p-value of Z, as the chi-square(1) tail gammq(0.5, Z^2 / 2). Returns
// PVALUE_NOT_COMPUTED when Z is NaN or infinite, or so large that Z^2 overflows (a variance
// that is zero up to rounding); the caller then prints its variance warning.
double asymptotic_pvalue(double Z);

// ---- design.cpp

// Rank check of the design matrix z (N x D) before a null-model fit. Returns the first column
// j (1 .. D-1) that is constant or an exact linear combination of columns 0 .. j-1 (a
// Cholesky pivot of the column-scaled Z'Z below 1e-12, or a column of zeros), or -1 when
// every column brings something new. Column 0 is the intercept and is never reported.
long dependent_column(long N, long D, const double *const *z);
