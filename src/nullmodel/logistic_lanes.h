// Logistic fits and null models of up to eight binary traits side by side, each lane to the
// last bit what the one-trait routines give for its trait alone.
//
// Lane arrays are interleaved: value (i, l) of an N x LOGISTIC_LANES array sits at
// i LOGISTIC_LANES + l, so that one pass over the subjects serves every lane.
#pragma once

#include <exception>
#include <vector>

#include "numeric/aligned.h"
#include "numeric/matrix.h"

inline constexpr int LOGISTIC_LANES = 8;

// Work arrays of the lane kernels. The caller keeps one per thread so that repeated calls
// allocate nothing; the kernels size them.
struct LogisticLanesWork {
    LineArray e, eta;                        // N x L: exp of the linear predictors, the predictors
    std::vector<double> b1, b2, step, U, I;  // D x L and D x D x L: coefficients, score, information
    DMat inv;                                // [1..D][1..D]: the inverse of one lane's matrix
};

// logisticReg_v0 on every lane l with active[l] of the interleaved traits y (N x L): its
// coefficients go to vbeta[l] (D values) and its return value to status[l]. An error of one
// lane's fit (a singular information matrix) ends that lane only: it is kept in error[l]
// (null when none). Lanes not active are not touched. On return w.e holds, for every lane
// fitted without error, exp of its linear predictors at its coefficients.
void logisticReg_lanes(int N, int D, const bool *active, const double *y, const double *const *x,
                       LogisticLanesWork &w, double *const *vbeta, int *status, std::exception_ptr *error);

// score_yz_gamma on every active lane of the interleaved traits y under coefficients
// gamma[l]: centerY and v interleaved (N x L; the values of lanes not active mean nothing),
// and Iz[l] (D x D, row-major: score_yz_gamma's Iz[d][dd] at d D + dd). With `fitted` set,
// w.e already holds exp of each active lane's predictors at gamma[l], as logisticReg_lanes
// leaves it, and the exp calls are saved. A singular Z'WZ ends that lane only, in error[l].
void score_yz_gamma_lanes(int N, int D, const bool *active, const double *y, const double *const *z,
                          const double *const *gamma, bool fitted, LogisticLanesWork &w, double *centerY, double *v,
                          double *const *Iz, std::exception_ptr *error);
