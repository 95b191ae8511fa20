// Rank check of the design matrix before a null-model fit.
#include "nullmodel.h"

#include <cmath>

#include "numeric/matrix.h"

// Below this, a column's share of its own length that the earlier columns leave unexplained
// is rounding noise: the column adds nothing, and Z'Z would be singular or nearly so.
static constexpr double PIVOT_TOL = 1e-12;

long dependent_column(long N, long D, const double *const *z)
{
    DMat c(0, D - 1, 0, D - 1);
    for (long j = 0; j < D; j++)
        for (long k = 0; k < D; k++) c[j][k] = 0.0;
    for (long i = 0; i < N; i++)
        for (long j = 0; j < D; j++)
            for (long k = 0; k <= j; k++) c[j][k] += z[i][j] * z[i][k];

    // Cholesky factor of Z'Z scaled to unit diagonal, column by column; the squared pivot of
    // column j is 1 - R^2 of column j on the columns before it (uncentred).
    DVec scale(0, D - 1);
    DMat L(0, D - 1, 0, D - 1);
    for (long j = 0; j < D; j++) {
        if (!(c[j][j] > 0.0)) return j > 0 ? j : -1;
        scale[j] = 1.0 / std::sqrt(c[j][j]);
        for (long k = 0; k < j; k++) {
            double s = c[j][k] * scale[j] * scale[k];
            for (long m = 0; m < k; m++) s -= L[j][m] * L[k][m];
            L[j][k] = s / L[k][k];
        }
        double p = 1.0;
        for (long m = 0; m < j; m++) p -= L[j][m] * L[j][m];
        if (!(p > PIVOT_TOL)) return j > 0 ? j : -1;
        L[j][j] = std::sqrt(p);
    }
    return -1;
}
