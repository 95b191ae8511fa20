// Comparison of a kernel's score set with the matrix-form reference (set_reference.h).
#pragma once

#include <cmath>

#include <gtest/gtest.h>

#include "set_reference.h"

// Every column's null flag, score and covariance row agree with the reference; scores and
// covariances to 1e-10 relative to the scale of the columns involved (an exact 0 for the
// non-informative ones).
inline void expect_set_matches(const RefSet &r, const double *U, const double *const *cov, const int *null_flag,
                               int n_inf)
{
    const size_t K = r.U.size();
    EXPECT_EQ(n_inf, r.n_inf);
    for (size_t i = 0; i < K; i++) {
        SCOPED_TRACE("column " + std::to_string(i));
        EXPECT_EQ(null_flag[i], r.null_flag[i]);
        const double si = std::sqrt(r.cov[i][i]);
        EXPECT_NEAR(U[i], r.U[i], 1e-10 * (std::fabs(r.U[i]) + si));
        for (size_t l = 0; l < K; l++)
            EXPECT_NEAR(cov[i][l], r.cov[i][l], 1e-10 * (std::fabs(r.cov[i][l]) + si * std::sqrt(r.cov[l][l])))
                << "l = " << l;
    }
}
