// Saddlepoint p-values of a logistic score statistic, for binary traits whose score is far
// from normal (few cases, rare variants).
//
// The statistic is U = sum_i g_i (Y_i - mu_i) with independent Y_i ~ Bernoulli(mu_i): g is the
// tested variable adjusted for the covariates and mu the fitted probabilities of the null
// model. Its cumulant generating function is
//   K(t) = sum_i [log(1 - mu_i + mu_i e^(g_i t)) - t g_i mu_i].
// Plain arrays in, values out; nothing here prints, exits or allocates. The groups of the
// counted sums (nullmodel/spa_groups.h) come with the null model.
#pragma once

#include "nullmodel/spa_groups.h"

// Below this |Z| the normal p-value stands.
inline constexpr double SPA_Z_CUTOFF = 2.0;

// Saddlepoint approximation of one tail of U: P(U >= u) for u > 0, P(U <= u) for u < 0. With
// the root t, w = sign(t) sqrt(2 (t u - K(t))) and v = t sqrt(K''(t)), the tail is the normal
// tail at w + log(v / w) / w, which agrees with the Lugannani-Rice tail Q(w) + phi(w) (1/v - 1/w)
// to the same order. A u at or beyond the end of U's range gets the probability of that end.
double spa_tail(long N, const double *g, const double *mu, double u);

// Two-sided p-value of the observed score u with null variance V = K''(0) (the score test's):
// for |u| / sqrt(V) <= SPA_Z_CUTOFF (or V not positive) the normal p-value `normal_p`, else
// the sum of the saddlepoint tails at |u| and -|u|, at most 1.
double spa_pvalue(long N, const double *g, const double *mu, double u, double V, double normal_p);

// The tested variable S (N) adjusted for the covariates z (N x D) in the W-weighted sense of
// the logistic score test: g = S - z Iz SZ, with Iz the inverse of Z'WZ and SZ = Z'WS (D) as
// the score statistic leaves it. Output: g (N). Scratch: b (D), left holding Iz SZ.
void spa_adjust(long N, long D, const double *S, const double *const *z, const double *const *Iz,
                const double *SZ, double *b, double *g);

// The grouped count takes variables of at most this many nonzero values (genotypes 1 and 2
// and the fill value of a missing one); others have every carrier term by term.
inline constexpr int SPA_GROUP_LEVELS = 4;

// Doubles of the scratch g that spa_score_pvalue needs for N subjects in n groups.
inline long spa_scratch_size(long N, long n_groups) { return 2 * N + (4 * (SPA_GROUP_LEVELS + 1) + 1) * n_groups; }

// The score test's p-value under the saddlepoint approximation, in one call: for a variable S
// (N) whose logistic score test gave U, V and the normal p-value normal_p (and left SZ = Z'WS,
// D), returns normal_p when |U| / sqrt(V) <= SPA_Z_CUTOFF, else the saddlepoint p-value of U
// for S adjusted as spa_adjust does, against the fitted probabilities mu (N). A p-value that
// was not computed (above 1) stays as it is. The subjects with S = 0 enter K through the
// cumulants of their part to the fourth order, which costs one pass over the subjects and then
// only the carriers per step; where a bound on what that leaves out could move the p-value by
// more than 4e-5 of itself, every subject enters term by term (spa_pvalue). With groups, each
// pair of group and value that occurs is one term, counted (the same p-value up to rounding).
// Scratch: b (D), g (spa_scratch_size(N, groups.n)).
double spa_score_pvalue(long N, long D, const double *S, const double *const *z, const double *const *Iz,
                        const double *SZ, const double *mu, double U, double V, double normal_p, double *b,
                        double *g, const SpaGroupView &groups = {});

// Calibration of a set of scores (SKAT): the factor r >= 1 by which the variance V of a score
// U grows so that the one-degree chi-square U^2 / (r V) has the p-value p_spa. A score whose
// saddlepoint p-value is no larger than the normal one (or is 0, or not computed) keeps r = 1:
// the variance is never made smaller.
double spa_variance_ratio(double U, double V, double p_spa);

// cov[i][j] *= sqrt(ratio[i] ratio[j]) for i, j < K: each score's variance scaled by its
// ratio, the correlations kept. cov is K x K.
void spa_scale_covariance(int K, const double *ratio, double **cov);
