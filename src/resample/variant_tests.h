// The resampled forms of the tests built on a gene's single-variant scores: SKAT, SKAT-O and
// ACAT-V. Each resampled trait gives every variant's signed score (and, for ACAT-V, its |Z|);
// from these one function forms each statistic, larger when more extreme, for the observed
// trait and every resampled one alike, so that the schedule counts them like the others.
#pragma once

#include <vector>

#include "block_stats.h"
#include "omnibus/skato.h"

enum class VariantStat { none, skat, skato, acatv };

struct VariantTests {
    std::vector<SparseScore> cols;  // the variants with a score variance, in gene order
    std::vector<double> w;          // their Beta(1, 25) weights
    std::vector<double> acat_w;     // ACAT-V's weights w^2 f (1 - f)
    // SKAT-O: each rho's Q at which its mixture's tail falls to the observed smallest p-value
    // over the grid, on the scale of the scores below; 0 where every trait is as extreme.
    double q[SKATO_GRID] = {};
};

// The statistic of one trait from its variants' signed scores U[j stride] (binary: S'(y - mu);
// quantitative: S' times the residuals) and, for ACAT-V, their |Z| in Z[j stride]; sigma2 the
// residual variance of a quantitative trait, 1 for a binary one.
//   SKAT:   sum w_j^2 U_j^2 / sigma2.
//   SKAT-O: the largest Q_rho / q_rho over the grid, with Q_rho = ((1 - rho) sum w_j^2 U_j^2 +
//           rho (sum w_j U_j)^2) / sigma2: at least 1 exactly when the smallest tail over the
//           grid is at most the observed one, since each tail falls as its Q grows. The
//           mixtures' tails are thus never evaluated for a resampled trait.
//   ACAT-V: -log of the Cauchy combination of the variants' p-values erfc(|Z_j| / sqrt 2),
//           each at least 1e-300 so that the statistic stays finite.
double variant_stat(const VariantTests &v, VariantStat kind, const double *U, const double *Z, int stride,
                    double sigma2);

// SKAT-O's Q_rho of the same scores into Q[SKATO_GRID].
void skato_q(const VariantTests &v, const double *U, int stride, double sigma2, double *Q);
