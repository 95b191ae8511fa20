// SKAT-O: the optimal mix of SKAT and the weighted burden over a grid of correlations, from
// the scores and covariance SKAT already has. Plain arrays in; nothing here prints or stops.
#pragma once

#include <memory>
#include <vector>

#include "mixture_tail.h"

// The grid of rho, the last point 1 taken as 0.999 so that its kernel keeps full rank.
inline constexpr int SKATO_GRID = 7;
inline constexpr double SKATO_RHO[SKATO_GRID] = {0.0, 0.01, 0.04, 0.09, 0.25, 0.5, 0.999};

enum SkatoStatus {
    SKATO_DONE = 0,       // the p-value was computed to the quadrature's tolerance
    SKATO_INACCURATE = 1, // a p-value was computed, but a tail or the integral missed its tolerance
    SKATO_NOT_RUN = 2,    // no variant with positive variance or a burden without variance: p not computed
    SKATO_FAILED = 3,     // the eigen-solver or the quadrature had no workspace: p not computed
};

// Scratch kept between genes by the caller (one per thread); it grows to the largest gene.
struct SkatoWork {
    SkatoWork();
    ~SkatoWork();
    SkatoWork(const SkatoWork &) = delete;
    SkatoWork &operator=(const SkatoWork &) = delete;
    struct Gsl;
    std::unique_ptr<Gsl> gsl;
    std::vector<double> A, B, eval, a, ws, lambda;
    std::vector<int> sel;
    MixtureWork mix;
    // What the last computed p-value leaves for the resampled statistic (skato_quantiles):
    // each rho's Q, kept eigenvalues (rho k's at k m) and their count, and the smallest p-value.
    double rho_Q[SKATO_GRID] = {}, rho_p[SKATO_GRID] = {};
    std::vector<double> rho_lambda;
    int rho_r[SKATO_GRID] = {};
    int rho_m = 0, rho_min = -1;
    double pmin = 1.0;
};

// SKAT-O of Lee, Wu and Lin (Biostatistics 2012).
// In:  n variants with scores U, covariance V (n x n, row pointers) and squared Beta(1, 25)
//      weights weight_sq, as the SKAT step has them; the variants with V[i][i] > 0 take part.
// Out: *pvalue, PVALUE_NOT_COMPUTED when not computed.
// Q_rho = (1 - rho) sum w_j^2 U_j^2 + rho (sum w_j U_j)^2 for each rho of the grid; each Q_rho
// gets its exact mixture tail; the statistic is their minimum, and its p-value the integral
// over the burden direction's chi-square of the tail of the rest, by adaptive quadrature
// with its kinks as break points; the rest's tail comes from Davies' method, its quantiles
// from each Q_rho's moment-matched chi-square. The p-value is capped at 7 times the minimum.
SkatoStatus skato_pvalue(int n, const double *U, const double *const *V, const double *weight_sq, SkatoWork &work,
                         double *pvalue);

// After skato_pvalue gave a p-value: each rho's Q at which the tail of its mixture falls to the
// smallest p-value, the statistic's observed value; q[argmin] is that rho's own Q. A resampled
// set of scores has a statistic at least as small when some Q_rho reaches its q. With a
// smallest p-value of 1 every q is 0. Returns the argmin rho.
int skato_quantiles(SkatoWork &work, double q[SKATO_GRID]);
