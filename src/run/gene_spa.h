// -spa for the gene tests built on a set of scores (SKAT, VT): each score's variance grows so
// that its own chi-square gives its saddlepoint p-value, and the covariances follow with the
// correlations kept; the test then runs as usual on the calibrated covariance.
#pragma once

#include <functional>

#include "context.h"

// K scores U with covariance cov (K x K, changed in place). column(i, out) writes the N values
// of score i's variable into out. A score with no variance, or with |Z| <= 2, keeps its own.
void spa_calibrate_scores(const RunData &data, int K, const double *U, double **cov,
                          const std::function<void(int, double *)> &column);
