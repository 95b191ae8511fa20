// Score statistic of one variable against the null model, and its asymptotic p-value.
#include "nullmodel.h"

#include <cmath>

#include "numeric/gamma.h"

// Q = SZ' Iz SZ, outer index d and inner index k ascending: sum_d (sum_k SZ[k] Iz[k][d]) SZ[d].
static double quadratic_form(int D, const double *SZ, const double *const *Iz)
{
    double Q = 0.0;
    for (int d = 0; d < D; d++) {
        double t = 0.0;
        for (int k = 0; k < D; k++) t += SZ[k] * Iz[k][d];
        Q += t * SZ[d];
    }
    return Q;
}

double score_stat(int N, int D, const double *, const double *S, const double *const *z,
                  const double *centerY, const double *v, const double *const *Iz, double *SZ,
                  double *U_output, double *V_output)
{
    for (int d = 0; d < D; d++) SZ[d] = 0.0;
    double U = 0.0, V1 = 0.0;
    for (int i = 0; i < N; i++) {
        for (int d = 0; d < D; d++) SZ[d] += v[i] * S[i] * z[i][d];
        U += S[i] * centerY[i];
        V1 += S[i] * S[i] * v[i];
    }
    double V = V1 - quadratic_form(D, SZ, Iz);
    *U_output = U;
    *V_output = V;
    return U / std::sqrt(V);
}

double score_stat_quanTrait(int N, int D, const double *, const double *S,
                            const double *const *z, const double *centerY, double SigmaSQ,
                            const double *const *Iz, double *SZ, double *U_output,
                            double *V_output)
{
    for (int d = 0; d < D; d++) SZ[d] = 0.0;
    double U = 0.0, V1 = 0.0;
    for (int i = 0; i < N; i++) {
        for (int d = 0; d < D; d++) SZ[d] += S[i] * z[i][d];
        U += centerY[i] * S[i];
        V1 += S[i] * S[i];
    }
    double Q = quadratic_form(D, SZ, Iz);
    *U_output = U / SigmaSQ;
    double a = (V1 - Q) * SigmaSQ;
    *V_output = a / (SigmaSQ * SigmaSQ);
    return U / std::sqrt(a);
}

bool constant_variable(int N, const double *S)
{
    for (int i = 1; i < N; i++)
        if (S[i] != S[0]) return false;
    return true;
}

double asymptotic_pvalue(double Z)
{
    double a = std::fabs(Z);
    if (!std::isfinite(a)) return PVALUE_NOT_COMPUTED;
    double x = 0.5 * a * a;
    // |Z| above about 1e154 only comes from a variance that is zero up to rounding; gammq
    // cannot take the overflowed square.
    if (!std::isfinite(x)) return PVALUE_NOT_COMPUTED;
    return gammq(0.5, x);
}
