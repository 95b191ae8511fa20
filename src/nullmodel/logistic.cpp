// Logistic null model of a binary trait: Newton-Raphson fit, its score quantities, and the
// fitted probabilities.
#include "nullmodel.h"

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/by_columns.h"
#include "numeric/linalg.h"
#include "numeric/matrix.h"
#include "logistic_terms.h"

// Log-likelihood sum_i (eta_i y_i - log(exp(eta_i) + 1)), in exactly this form and without an
// overflow guard: the step halving and the convergence test are defined on these values.
// e receives exp(eta_i), which the next Newton step needs at the same coefficients.
template <int K>
static KOVRA_ALWAYS_INLINE double loglik(int N, int D, const double *y, const double *const *x, const double *b, double *e)
{
    // A predictor equal to the last one reuses its exp and log: at the start, where only the
    // intercept is nonzero, every subject has the same one.
    double L = 0.0, last_eta = std::numeric_limits<double>::quiet_NaN(), last_e = 0.0, last_log = 0.0;
    for (int i = 0; i < N; i++) {
        double eta = linear_predictor<K>(D, x[i], b);
        if (eta != last_eta) {
            last_eta = eta;
            last_e = std::exp(eta);
            last_log = std::log(last_e + 1.0);
        }
        e[i] = last_e;
        L += eta * y[i] - last_log;
    }
    return L;
}

// Score U (D) and information I (D x D, row-major) at the coefficients whose exp(eta) is e.
template <int K>
static KOVRA_ALWAYS_INLINE void score_information(int N, int D, const double *y, const double *const *x, const double *e, double *U,
                              double *I)
{
    const int n = logistic_columns<K>(D);
    // With K fixed the sums live in local arrays, which the compiler keeps in registers (the
    // caller's arrays might alias the rows of x).
    double local_U[K ? K : 1], local_I[K ? K * K : 1];
    double *u = K ? local_U : U, *info = K ? local_I : I;
    for (int d = 0; d < n; d++) {
        u[d] = 0.0;
        for (int dd = 0; dd < n; dd++) info[d * n + dd] = 0.0;
    }
    for (int i = 0; i < N; i++) {
        const double *xi = x[i];
        double r = y[i] - e[i] / (1.0 + e[i]);
        double w = e[i] / ((1.0 + e[i]) * (1.0 + e[i]));
        for (int d = 0; d < n; d++) {
            u[d] += r * xi[d];
            for (int dd = 0; dd < n; dd++) info[d * n + dd] += w * xi[d] * xi[dd];
        }
    }
    if (K)
        for (int d = 0; d < n; d++) {
            U[d] = u[d];
            for (int dd = 0; dd < n; dd++) I[d * n + dd] = info[d * n + dd];
        }
}

template <int K> static KOVRA_ALWAYS_INLINE int fit(int N, int D, const double *y, const double *const *x, double *vbeta1)
{
    DVec vbeta2(0, D - 1), vstep(0, D - 1), U(0, D - 1);
    // exp of the linear predictors at the current coefficients: those of the last
    // log-likelihood, whose coefficients become the current ones.
    DVec expeta(0, N - 1);
    DVec I(0, D * D - 1);
    DMat inv_I(1, D, 1, D);

    for (int d = 0; d < D; d++) vbeta1[d] = 0.0;
    double ysum = 0.0;
    for (int i = 0; i < N; i++) ysum += y[i];
    double yfreq = ysum / N;
    vbeta1[0] = std::log(yfreq / (1.0 - yfreq));
    double loglik_vbeta1 = loglik<K>(N, D, y, x, vbeta1, expeta);

    for (int h = 0; h < LOGISTIC_MAX_STEPS; h++) {
        score_information<K>(N, D, y, x, expeta, U, I);
        for (int d = 0; d < D; d++)
            for (int dd = 0; dd < D; dd++) inv_I[d + 1][dd + 1] = I[d * D + dd];
        invv(inv_I, D);
        for (int d = 0; d < D; d++) {
            double s = 0.0;
            for (int dd = 0; dd < D; dd++) s += inv_I[d + 1][dd + 1] * U[dd];
            vstep[d] = s;
            vbeta2[d] = vbeta1[d] + vstep[d];
        }
        double loglik_vbeta2 = loglik<K>(N, D, y, x, vbeta2, expeta);

        // Step halving; a NaN on either side compares false and takes the full step.
        if (loglik_vbeta1 > loglik_vbeta2) {
            for (int t = 0; t < LOGISTIC_MAX_HALVINGS; t++) {
                for (int d = 0; d < D; d++) {
                    vstep[d] /= 2.0;
                    vbeta2[d] = vbeta1[d] + vstep[d];
                }
                loglik_vbeta2 = loglik<K>(N, D, y, x, vbeta2, expeta);
                if (loglik_vbeta2 >= loglik_vbeta1) break;
            }
        }
        for (int d = 0; d < D; d++) vbeta1[d] = vbeta2[d];

        // A new log-likelihood of exactly 0 makes the quotient inf or NaN: not converged.
        if (std::fabs((loglik_vbeta2 - loglik_vbeta1) / loglik_vbeta2) < LOGISTIC_REL_TOL)
            return LOGISTIC_CONVERGED;
        loglik_vbeta1 = loglik_vbeta2;
    }
    return LOGISTIC_NOT_CONVERGED;
}

template <int K>
static KOVRA_ALWAYS_INLINE void null_quantities(int N, int D, const double *y, const double *const *z, const double *gamma,
                            double *centerY, double *v, double **Iz)
{
    const int n = logistic_columns<K>(D);
    double local_V3[K ? K * K : 1];
    double *V3 = local_V3;
    if constexpr (K == 0) {
        // A wider design sums in a work array of the thread, kept at its largest size.
        thread_local std::vector<double> wide_V3;
        if (wide_V3.size() < static_cast<size_t>(D) * D) wide_V3.resize(static_cast<size_t>(D) * D);
        V3 = wide_V3.data();
    }
    DMat inv_V3(1, D, 1, D);
    for (int d = 0; d < n * n; d++) V3[d] = 0.0;
    for (int i = 0; i < N; i++) {
        const double *zi = z[i];
        double e = std::exp(linear_predictor<K>(D, zi, gamma));
        const double vi = e / ((e + 1.0) * (e + 1.0));
        v[i] = vi;
        centerY[i] = y[i] - e / (e + 1.0);
        for (int d = 0; d < n; d++)
            for (int dd = 0; dd < n; dd++) V3[d * n + dd] += vi * zi[d] * zi[dd];
    }
    for (int d = 0; d < D; d++)
        for (int dd = 0; dd < D; dd++) inv_V3[d + 1][dd + 1] = V3[d * D + dd];
    invv(inv_V3, D);
    for (int d = 0; d < D; d++)
        for (int dd = 0; dd < D; dd++) Iz[d][dd] = inv_V3[dd + 1][d + 1];
}

KOVRA_WIDE_CLONES
int logisticReg_v0(int N, int D, const double *y, const double *const *x, double *vbeta1)
{
    return by_columns(D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA { return fit<decltype(K)::value>(N, D, y, x, vbeta1); });
}

KOVRA_WIDE_CLONES
void score_yz_gamma(int N, int D, const double *y, const double *const *z, const double *gamma,
                    double *centerY, double *v, double **Iz)
{
    by_columns(D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA {
        null_quantities<decltype(K)::value>(N, D, y, z, gamma, centerY, v, Iz);
    });
}

int p_null(int N, int D, const double *y, const double *const *x, double *pY)
{
    DVec vbeta(0, D - 1);
    int status = logisticReg_v0(N, D, y, x, vbeta);
    for (int i = 0; i < N; i++) {
        double e = std::exp(linear_predictor<0>(D, x[i], vbeta));
        pY[i] = e / (e + 1.0);
    }
    return status;
}
