// Exact references for the maximum of correlated standard normal variables, computed as
// one-dimensional integrals.
#pragma once

#include <cmath>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_randist.h>

// P(max_i |X_i| >= t) for n standard normals with one correlation rho >= 0 between every
// pair: with X_i = sqrt(rho) F + sqrt(1 - rho) E_i, the integral over f of
// phi(f) (1 - (1 - q(f))^n), q(f) = P(|X_i| >= t | f), written so that a small tail keeps
// its relative accuracy.
inline double equicorrelated_tail(int n, double rho, double t)
{
    struct P {
        int n;
        double rho, t;
    } p{n, rho, t};
    gsl_function fn{[](double z, void *v) {
                        const P &q = *static_cast<const P *>(v);
                        double s = std::sqrt(1 - q.rho), c = std::sqrt(q.rho) * z;
                        double out = gsl_cdf_ugaussian_Q((q.t - c) / s) + gsl_cdf_ugaussian_P((-q.t - c) / s);
                        return gsl_ran_ugaussian_pdf(z) * -std::expm1(q.n * std::log1p(-out));
                    },
                    &p};
    gsl_integration_workspace *w = gsl_integration_workspace_alloc(1000);
    double result = 0, err = 0;
    gsl_integration_qag(&fn, -40, 40, 0, 1e-12, 1000, GSL_INTEG_GAUSS41, w, &result, &err);
    gsl_integration_workspace_free(w);
    return result;
}

// Rank 2: Z_i = cos(a_i) xi_1 + sin(a_i) xi_2. With xi = R (cos u, sin u), |Z_i| = R |cos(u - a_i)|
// and P(R >= rho) = exp(-rho^2 / 2), so P(max_i |Z_i| >= t) is the mean over u of
// exp(-t^2 / (2 m(u)^2)), m(u) = max_i |cos(u - a_i)|: a midpoint rule over [0, pi) (m has
// period pi), whose error on this piecewise smooth integrand is below 1e-10 of the value.
inline double rank2_tail(const std::vector<double> &a, double t)
{
    const int K = 400000;
    long double sum = 0;
    for (int k = 0; k < K; k++) {
        double u = M_PI * (k + 0.5) / K, m = 0;
        for (double ai : a) m = std::fmax(m, std::fabs(std::cos(u - ai)));
        sum += std::exp(-t * t / (2 * m * m));
    }
    return (double)(sum / K);
}

// The correlation matrix of those statistics, row-major.
inline std::vector<double> rank2_matrix(const std::vector<double> &a)
{
    const int n = (int)a.size();
    std::vector<double> C((size_t)n * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) C[(size_t)i * n + j] = i == j ? 1.0 : std::cos(a[i] - a[j]);
    return C;
}
