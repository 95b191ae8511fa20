// What the one-trait logistic fit and its eight-trait form share: the limits of the
// Newton-Raphson iteration and the linear predictor, so that both compute the same values.
#pragma once

#include "numeric/clones.h"

inline constexpr int LOGISTIC_MAX_STEPS = 5000;
inline constexpr int LOGISTIC_MAX_HALVINGS = 15;
inline constexpr double LOGISTIC_REL_TOL = 1e-8;

// Kernels take the number of columns as a template argument K when it is small, so that
// the compiler unrolls and vectorizes the column loops (K = 0: D at run time). The
// operations and their order are those of the plain loops, so every value is the same to
// the last bit whichever K runs.
template <int K> inline int logistic_columns(int D) { return K ? K : D; }

// Linear predictor of subject i for coefficients b.
template <int K> KOVRA_ALWAYS_INLINE double linear_predictor(int D, const double *xi, const double *b)
{
    const int n = logistic_columns<K>(D);
    double eta = 0.0;
    for (int d = 0; d < n; d++) eta += b[d] * xi[d];
    return eta;
}
