/*
 * Score tests on dense rows, the counterpart of burden_score_tests_sparse. Each row S[t] of N
 * values gives U, V and a signed Z, and |Z| and the p-value follow from Z. Each row has its own
 * scratch, SZ[t].
 */
#include <cmath>

#include "burden.h"
#include "nullmodel/nullmodel.h"

int burden_score_tests(int N, int D, int N_FIX, int binary, const double *y, double **S,
                       const double *const *z, const double *centerY, const double *v,
                       double SigmaSQ, const double *const *Iz, double *U, double *V, double *Z,
                       double *wstat, double *pvalue, double **SZ)
{
    int not_computed = 0;
    for (int t = 0; t < N_FIX; t++) {
        Z[t] = binary ? score_stat(N, D, y, S[t], z, centerY, v, Iz, SZ[t], &U[t], &V[t])
                      : score_stat_quanTrait(N, D, y, S[t], z, centerY, SigmaSQ, Iz, SZ[t], &U[t], &V[t]);
        // A score that is the same for every subject has no variance, whatever rounding says.
        if (constant_variable(N, S[t])) Z[t] = std::nan("");
        wstat[t] = std::fabs(Z[t]);
        // A NaN from the constant-score check becomes PVALUE_NOT_COMPUTED here and so enters the
        // returned count.
        pvalue[t] = asymptotic_pvalue(Z[t]);
        if (pvalue[t] == PVALUE_NOT_COMPUTED) not_computed++;
    }
    return not_computed;
}
