// Logistic null model of a binary trait: Newton-Raphson fit, its score quantities, and the
// fitted probabilities.
#include "nullmodel.h"

#include <cmath>

#include "numeric/linalg.h"
#include "numeric/matrix.h"

static constexpr int MAX_STEPS = 5000;
static constexpr int MAX_HALVINGS = 15;
static constexpr double REL_TOL = 1e-8;

// Linear predictor of subject i for coefficients b.
static double linear_predictor(int D, const double *xi, const double *b)
{
    double eta = 0.0;
    for (int d = 0; d < D; d++) eta += b[d] * xi[d];
    return eta;
}

// Log-likelihood sum_i (eta_i y_i - log(exp(eta_i) + 1)), in exactly this form and without an
// overflow guard: the step halving and the convergence test are defined on these values.
// e receives exp(eta_i), which the next Newton step needs at the same coefficients.
static double loglik(int N, int D, const double *y, const double *const *x, const double *b, double *e)
{
    double L = 0.0;
    for (int i = 0; i < N; i++) {
        double eta = linear_predictor(D, x[i], b);
        e[i] = std::exp(eta);
        L += eta * y[i] - std::log(e[i] + 1.0);
    }
    return L;
}

int logisticReg_v0(int N, int D, const double *y, const double *const *x, double *vbeta1)
{
    DVec vbeta2(0, D - 1), vstep(0, D - 1), U(0, D - 1);
    // exp of the linear predictors at the current coefficients: those of the last
    // log-likelihood, whose coefficients become the current ones.
    DVec expeta(0, N - 1);
    DMat I(0, D - 1, 0, D - 1);
    DMat inv_I(1, D, 1, D);

    for (int d = 0; d < D; d++) vbeta1[d] = 0.0;
    double ysum = 0.0;
    for (int i = 0; i < N; i++) ysum += y[i];
    double yfreq = ysum / N;
    vbeta1[0] = std::log(yfreq / (1.0 - yfreq));
    double loglik_vbeta1 = loglik(N, D, y, x, vbeta1, expeta);

    for (int h = 0; h < MAX_STEPS; h++) {
        for (int d = 0; d < D; d++) {
            U[d] = 0.0;
            for (int dd = 0; dd < D; dd++) I[d][dd] = 0.0;
        }
        for (int i = 0; i < N; i++) {
            double e = expeta[i];
            double r = y[i] - e / (1.0 + e);
            double w = e / ((1.0 + e) * (1.0 + e));
            for (int d = 0; d < D; d++) {
                U[d] += r * x[i][d];
                for (int dd = 0; dd < D; dd++) I[d][dd] += w * x[i][d] * x[i][dd];
            }
        }
        for (int d = 0; d < D; d++)
            for (int dd = 0; dd < D; dd++) inv_I[d + 1][dd + 1] = I[d][dd];
        invv(inv_I, D);
        for (int d = 0; d < D; d++) {
            double s = 0.0;
            for (int dd = 0; dd < D; dd++) s += inv_I[d + 1][dd + 1] * U[dd];
            vstep[d] = s;
            vbeta2[d] = vbeta1[d] + vstep[d];
        }
        double loglik_vbeta2 = loglik(N, D, y, x, vbeta2, expeta);

        // Step halving; a NaN on either side compares false and takes the full step.
        if (loglik_vbeta1 > loglik_vbeta2) {
            for (int t = 0; t < MAX_HALVINGS; t++) {
                for (int d = 0; d < D; d++) {
                    vstep[d] /= 2.0;
                    vbeta2[d] = vbeta1[d] + vstep[d];
                }
                loglik_vbeta2 = loglik(N, D, y, x, vbeta2, expeta);
                if (loglik_vbeta2 >= loglik_vbeta1) break;
            }
        }
        for (int d = 0; d < D; d++) vbeta1[d] = vbeta2[d];

        // A new log-likelihood of exactly 0 makes the quotient inf or NaN: not converged.
        if (std::fabs((loglik_vbeta2 - loglik_vbeta1) / loglik_vbeta2) < REL_TOL)
            return LOGISTIC_CONVERGED;
        loglik_vbeta1 = loglik_vbeta2;
    }
    return LOGISTIC_NOT_CONVERGED;
}

void score_yz_gamma(int N, int D, const double *y, const double *const *z, const double *gamma,
                    double *centerY, double *v, double **Iz)
{
    DMat V3(0, D - 1, 0, D - 1);
    DMat inv_V3(1, D, 1, D);
    for (int d = 0; d < D; d++)
        for (int dd = 0; dd < D; dd++) V3[d][dd] = 0.0;
    for (int i = 0; i < N; i++) {
        double e = std::exp(linear_predictor(D, z[i], gamma));
        v[i] = e / ((e + 1.0) * (e + 1.0));
        centerY[i] = y[i] - e / (e + 1.0);
        for (int d = 0; d < D; d++)
            for (int dd = 0; dd < D; dd++) V3[d][dd] += v[i] * z[i][d] * z[i][dd];
    }
    for (int d = 0; d < D; d++)
        for (int dd = 0; dd < D; dd++) inv_V3[d + 1][dd + 1] = V3[d][dd];
    invv(inv_V3, D);
    for (int d = 0; d < D; d++)
        for (int dd = 0; dd < D; dd++) Iz[d][dd] = inv_V3[dd + 1][d + 1];
}

int p_null(int N, int D, const double *y, const double *const *x, double *pY)
{
    DVec vbeta(0, D - 1);
    int status = logisticReg_v0(N, D, y, x, vbeta);
    for (int i = 0; i < N; i++) {
        double e = std::exp(linear_predictor(D, x[i], vbeta));
        pY[i] = e / (e + 1.0);
    }
    return status;
}
