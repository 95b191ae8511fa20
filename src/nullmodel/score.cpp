// Score statistic of one variable against the null model, and its asymptotic p-value.
#include "nullmodel.h"

#include <cmath>

#include "numeric/by_columns.h"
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

namespace {

// The sums over subjects i = 0 .. N-1, each added in subject order:
//   SZ[d] += s_i z[i][d],  U += S[i] centerY[i],  V1 += S[i]^2 (times v[i] when weighted),
// where s_i = S[i] (times v[i] when weighted, that product taken first). With the number of
// columns fixed at compile time (D > 0) the sums stay in registers; with D = 0 it is `columns`.
// With idx given, S holds the N nonzero values of subjects idx[0 .. N-1] only: the zero
// terms the dense sums skip add nothing to a sum that starts at +0.
template <int D, bool Weighted>
void score_sums(int N, int columns, const int *idx, const double *S, const double *v, const double *const *z,
                const double *centerY, double *SZ, double &U, double &V1)
{
    const int n = D > 0 ? D : columns;
    double acc[D > 0 ? D : 1] = {};
    double *sz = D > 0 ? acc : SZ;
    for (int d = 0; d < n; d++) sz[d] = 0.0;
    double u = 0.0, v1 = 0.0;
    for (int k = 0; k < N; k++) {
        const int i = idx ? idx[k] : k;
        const double Si = S[k];
        const double s = Weighted ? v[i] * Si : Si;
        const double *zi = z[i];
        for (int d = 0; d < n; d++) sz[d] += s * zi[d];
        u += Si * centerY[i];
        v1 += Weighted ? Si * Si * v[i] : Si * Si;
    }
    if (D > 0)
        for (int d = 0; d < n; d++) SZ[d] = acc[d];
    U = u;
    V1 = v1;
}

template <bool Weighted>
void score_sums(int N, int D, const int *idx, const double *S, const double *v, const double *const *z,
                const double *centerY, double *SZ, double &U, double &V1)
{
    by_columns(D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA {
        score_sums<decltype(K)::value, Weighted>(N, D, idx, S, v, z, centerY, SZ, U, V1);
    });
}

double binary_stat(int N, int D, const int *idx, const double *S, const double *const *z, const double *centerY,
                   const double *v, const double *const *Iz, double *SZ, double *U_output, double *V_output)
{
    double U = 0.0, V1 = 0.0;
    score_sums<true>(N, D, idx, S, v, z, centerY, SZ, U, V1);
    double V = V1 - quadratic_form(D, SZ, Iz);
    *U_output = U;
    *V_output = V;
    return U / std::sqrt(V);
}

double quan_stat(int N, int D, const int *idx, const double *S, const double *const *z, const double *centerY,
                 double SigmaSQ, const double *const *Iz, double *SZ, double *U_output, double *V_output)
{
    double U = 0.0, V1 = 0.0;
    score_sums<false>(N, D, idx, S, nullptr, z, centerY, SZ, U, V1);
    double Q = quadratic_form(D, SZ, Iz);
    *U_output = U / SigmaSQ;
    double a = (V1 - Q) * SigmaSQ;
    *V_output = a / (SigmaSQ * SigmaSQ);
    return U / std::sqrt(a);
}

} // namespace

double score_stat(int N, int D, const double *, const double *S, const double *const *z,
                  const double *centerY, const double *v, const double *const *Iz, double *SZ,
                  double *U_output, double *V_output)
{
    return binary_stat(N, D, nullptr, S, z, centerY, v, Iz, SZ, U_output, V_output);
}

double score_stat_quanTrait(int N, int D, const double *, const double *S,
                            const double *const *z, const double *centerY, double SigmaSQ,
                            const double *const *Iz, double *SZ, double *U_output,
                            double *V_output)
{
    return quan_stat(N, D, nullptr, S, z, centerY, SigmaSQ, Iz, SZ, U_output, V_output);
}

double score_stat_sparse(int n, const int *idx, const double *val, int D, const double *const *z,
                         const double *centerY, const double *v, const double *const *Iz, double *SZ,
                         double *U_output, double *V_output)
{
    return binary_stat(n, D, idx, val, z, centerY, v, Iz, SZ, U_output, V_output);
}

double score_stat_quanTrait_sparse(int n, const int *idx, const double *val, int D, const double *const *z,
                                   const double *centerY, double SigmaSQ, const double *const *Iz, double *SZ,
                                   double *U_output, double *V_output)
{
    return quan_stat(n, D, idx, val, z, centerY, SigmaSQ, Iz, SZ, U_output, V_output);
}

bool constant_sparse(int N, int n, const double *val)
{
    if (n < N) return n == 0;  // zeros beside a nonzero value are not constant
    for (int k = 1; k < n; k++)
        if (val[k] != val[0]) return false;
    return true;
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
