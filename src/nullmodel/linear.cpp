// Least squares through the explicit inverse of the cross-product matrix, and the linear
// null model of a quantitative trait.
#include "nullmodel.h"

#include "numeric/linalg.h"
#include "numeric/matrix.h"

// a (n x n, 0-based) = X'X of the N x n row table x; sums over subjects in ascending order.
static void cross_product(int N, int n, const double *const *x, double **a)
{
    for (int j = 0; j < n; j++)
        for (int k = 0; k < n; k++) a[j][k] = 0.0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < n; j++)
            for (int k = 0; k < n; k++) a[j][k] += x[i][j] * x[i][k];
}

// t (n) = X'y.
static void cross_vector(int N, int n, const double *const *x, const double *y, double *t)
{
    for (int j = 0; j < n; j++) t[j] = 0.0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < n; j++) t[j] += x[i][j] * y[i];
}

// inv (1-based n x n) = inverse of a (0-based n x n), through invv.
static void invert_to_one_based(int n, const double *const *a, double **inv)
{
    for (int j = 0; j < n; j++)
        for (int k = 0; k < n; k++) inv[j + 1][k + 1] = a[j][k];
    invv(inv, n);
}

// Mean square of r (N), divisor N.
static double mean_square(int N, const double *r)
{
    double s = 0.0;
    for (int i = 0; i < N; i++) s += r[i] * r[i];
    return s / N;
}

void linearMLE(int N, int P, const double *y, const double *const *x, double *vbeta)
{
    DMat xx(0, P - 1, 0, P - 1);
    DVec xy(0, P - 1);
    DMat inv_xx(1, P, 1, P);
    cross_product(N, P, x, xx);
    cross_vector(N, P, x, y, xy);
    invert_to_one_based(P, xx, inv_xx);
    for (int l = 0; l < P; l++) {
        double s = 0.0;
        for (int m = 0; m < P; m++) s += inv_xx[l + 1][m + 1] * xy[m];
        vbeta[l] = s;
    }
}

void linearResidual(int N, int P, const double *y, const double *const *x, double *ry)
{
    DVec vbeta(0, P - 1);
    linearMLE(N, P, y, x, vbeta);
    for (int i = 0; i < N; i++) {
        ry[i] = y[i];
        for (int j = 0; j < P; j++) ry[i] -= vbeta[j] * x[i][j];
    }
}

void score_yz_quanTrait(int N, int D, const double *y, const double *const *z, double *centerY,
                        double *SigmaSQ, double **Iz)
{
    DVec YZ(0, D - 1), gamma(0, D - 1);
    DMat V3(0, D - 1, 0, D - 1);
    DMat inv_V3(1, D, 1, D);
    cross_vector(N, D, z, y, YZ);
    cross_product(N, D, z, V3);
    invert_to_one_based(D, V3, inv_V3);
    for (int d = 0; d < D; d++) {
        double s = 0.0;
        for (int dd = 0; dd < D; dd++) s += inv_V3[d + 1][dd + 1] * YZ[dd];
        gamma[d] = s;
    }
    for (int d = 0; d < D; d++)
        for (int dd = 0; dd < D; dd++) Iz[d][dd] = inv_V3[dd + 1][d + 1];
    score_yz_quanTrait_gamma(N, D, y, z, gamma, centerY, SigmaSQ, Iz);
}

void score_yz_quanTrait_gamma(int N, int D, const double *y, const double *const *z,
                              const double *gamma, double *centerY, double *SigmaSQ, double **)
{
    for (int i = 0; i < N; i++) {
        double RZ = 0.0;
        for (int d = 0; d < D; d++) RZ += gamma[d] * z[i][d];
        centerY[i] = y[i] - RZ;
    }
    *SigmaSQ = mean_square(N, centerY);
}
