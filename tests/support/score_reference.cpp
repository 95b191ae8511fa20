/*
 * Generates seeded traits and genotypes and computes reference score tests from them with GSL
 * regressions. The null model is fitted first, by least squares or by iteratively reweighted least
 * squares for a binary trait. The test then takes the numerator from the null residuals and the
 * variance from a second regression, of the score on the design. Coefficients can also be supplied
 * by the caller, so that a test can be evaluated at a less tightly converged fit.
 */
#include "score_reference.h"

#include <cmath>
#include <random>
#include <stdexcept>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_multifit.h>

namespace {

// Uniform on (0, 1) from the generator's bits (the std distributions are not portable).
double uniform(std::mt19937_64 &g) { return (static_cast<double>(g() >> 11) + 0.5) / 9007199254740992.0; }

// Box-Muller transform, using one value of the pair. The smallest uniform is 2^-54, so the
// logarithm stays finite and the result is at most about 8.65 in size.
double normal(std::mt19937_64 &g)
{
    return std::sqrt(-2.0 * std::log(uniform(g))) * std::cos(6.283185307179586 * uniform(g));
}

// Copies the covariates into a new matrix that the caller must free.
gsl_matrix *design(const PhenoData &t)
{
    gsl_matrix *X = gsl_matrix_alloc(t.NROW, t.NCOL);
    for (long i = 0; i < t.NROW; i++)
        for (long d = 0; d < t.NCOL; d++) gsl_matrix_set(X, i, d, t.z[i][d]);
    return X;
}

gsl_vector *vec(const double *x, long n)
{
    gsl_vector *v = gsl_vector_alloc(n);
    for (long i = 0; i < n; i++) gsl_vector_set(v, i, x[i]);
    return v;
}

// Coefficients and residual sum of squares of the (weighted, when w is given) regression of b
// on X.
std::vector<double> regress(const gsl_matrix *X, const gsl_vector *w, const gsl_vector *b, double *chisq)
{
    size_t n = X->size1, p = X->size2;
    gsl_multifit_linear_workspace *ws = gsl_multifit_linear_alloc(n, p);
    gsl_vector *c = gsl_vector_alloc(p);
    gsl_matrix *cov = gsl_matrix_alloc(p, p);
    // With weights, chisq is the weighted residual sum of squares, which ref_score_test_at uses as
    // the variance of the score.
    int rc = w ? gsl_multifit_wlinear(X, w, b, c, cov, chisq, ws) : gsl_multifit_linear(X, b, c, cov, chisq, ws);
    if (rc) throw std::runtime_error("gsl_multifit failed");
    std::vector<double> out(p);
    for (size_t d = 0; d < p; d++) out[d] = gsl_vector_get(c, d);
    gsl_vector_free(c);
    gsl_matrix_free(cov);
    gsl_multifit_linear_free(ws);
    return out;
}

double eta_of(const PhenoData &t, const std::vector<double> &b, long i)
{
    double eta = 0.0;
    for (long d = 0; d < t.NCOL; d++) eta += b[d] * t.z[i][d];
    return eta;
}

} // namespace

// Covariate d has mean 0.7 d and effect 0.5 when d is odd, -0.3 when even. For a binary trait with
// D = 3, eta at the covariate means is -0.4 + 0.35 - 0.42 = -0.47, a case probability of about
// 0.38. Changing the number or order of draws changes the data a seed gives.
PhenoData make_trait(uint64_t seed, long N, long D, bool binary)
{
    std::mt19937_64 g(seed);
    PhenoData t;
    t.NROW = N;
    t.NCOL = D;
    t.BINARY_Y = binary;
    t.y = DVec(0, N - 1);
    t.z = DMat(0, N - 1, 0, D - 1);
    for (long i = 0; i < N; i++) {
        t.z[i][0] = 1.0;
        double eta = binary ? -0.4 : 10.0;
        for (long d = 1; d < D; d++) {
            t.z[i][d] = d * 0.7 + normal(g);
            eta += (d % 2 ? 0.5 : -0.3) * t.z[i][d];
        }
        if (binary)
            t.y[i] = uniform(g) < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
        else
            t.y[i] = eta + 2.0 * normal(g);
    }
    return t;
}

std::vector<double> make_genotypes(uint64_t seed, long N, double maf, double na_rate)
{
    std::mt19937_64 g(seed);
    std::vector<double> x(N);
    for (long i = 0; i < N; i++) {
        x[i] = (uniform(g) < maf) + (uniform(g) < maf);
        // This draw is made even when na_rate is 0, so one seed and maf give the same observed
        // genotypes at any missing rate.
        if (uniform(g) < na_rate) x[i] = -1.0;
    }
    return x;
}

std::vector<double> ref_null_coefficients(const PhenoData &t)
{
    gsl_matrix *X = design(t);
    double chisq;
    std::vector<double> b(t.NCOL, 0.0);
    if (!t.BINARY_Y) {
        gsl_vector *y = vec(t.y, t.NROW);
        b = regress(X, nullptr, y, &chisq);
        gsl_vector_free(y);
    } else {
        gsl_vector *w = gsl_vector_alloc(t.NROW), *work = gsl_vector_alloc(t.NROW);
        // Each pass regresses a working response on the design. From b = 0, the first has p = 0.5
        // and weight 0.25, so the response is 2 for a case and -2 for a control.
        for (int iter = 0; iter < 200; iter++) {
            for (long i = 0; i < t.NROW; i++) {
                double eta = eta_of(t, b, i), p = 1.0 / (1.0 + std::exp(-eta)), wi = p * (1.0 - p);
                gsl_vector_set(w, i, wi);
                gsl_vector_set(work, i, eta + (t.y[i] - p) / wi);
            }
            std::vector<double> nb = regress(X, w, work, &chisq);
            double change = 0.0;
            // The 1 in the denominator keeps the measure defined for a coefficient near 0. The
            // limit is close to double precision; if it is not met, the 200th pass stands.
            for (long d = 0; d < t.NCOL; d++) change = std::fmax(change, std::fabs(nb[d] - b[d]) / (1.0 + std::fabs(nb[d])));
            b = nb;
            if (change < 1e-15) break;
        }
        gsl_vector_free(w);
        gsl_vector_free(work);
    }
    gsl_matrix_free(X);
    return b;
}

static double loglik(const PhenoData &t, const std::vector<double> &b)
{
    double L = 0.0;
    for (long i = 0; i < t.NROW; i++) {
        double eta = eta_of(t, b, i);
        L += eta * t.y[i] - std::log1p(std::exp(eta));
    }
    return L;
}

// Unlike ref_null_coefficients, this stops on a small relative change in log likelihood, so its
// result depends on the start and the path taken.
std::vector<double> ref_logistic_as_fitted(const PhenoData &t)
{
    const long N = t.NROW;
    double ybar = 0.0;
    for (long i = 0; i < N; i++) ybar += t.y[i];
    ybar /= N;
    std::vector<double> b(t.NCOL, 0.0);
    // Starts at the intercept-only fit, which needs both cases and controls and an intercept in
    // column 0. A case share of 0.25 gives log(1/3) = -1.099.
    b[0] = std::log(ybar / (1.0 - ybar));
    gsl_matrix *X = design(t);
    gsl_vector *w = gsl_vector_alloc(N), *work = gsl_vector_alloc(N);
    double L1 = loglik(t, b), chisq;
    for (int h = 0; h < 5000; h++) {
        for (long i = 0; i < N; i++) {
            double eta = eta_of(t, b, i), p = 1.0 / (1.0 + std::exp(-eta)), wi = p * (1.0 - p);
            gsl_vector_set(w, i, wi);
            gsl_vector_set(work, i, eta + (t.y[i] - p) / wi);
        }
        std::vector<double> next = regress(X, w, work, &chisq), step(t.NCOL);
        for (long d = 0; d < t.NCOL; d++) step[d] = next[d] - b[d];
        double L2 = loglik(t, next);
        // Halves the step while the likelihood is below that of the previous pass. After 15
        // halvings, 1/32768 of the step is left and is accepted as it is.
        for (int k = 0; k < 15 && L1 > L2; k++) {
            for (long d = 0; d < t.NCOL; d++) step[d] /= 2.0, next[d] = b[d] + step[d];
            L2 = loglik(t, next);
        }
        // The new coefficients are stored before the stopping test, so the final step is part of
        // the result.
        b = next;
        if (std::fabs((L2 - L1) / L2) < 1e-8) break;
        L1 = L2;
    }
    gsl_vector_free(w);
    gsl_vector_free(work);
    gsl_matrix_free(X);
    return b;
}

RefScore ref_score_test(const PhenoData &t, const std::vector<double> &S)
{
    return ref_score_test_at(t, ref_null_coefficients(t), S);
}

RefScore ref_score_test_at(const PhenoData &t, const std::vector<double> &b, const std::vector<double> &S)
{
    gsl_matrix *X = design(t);
    gsl_vector *s = vec(S.data(), t.NROW);
    gsl_vector *w = gsl_vector_alloc(t.NROW);
    double U = 0.0, scale = 1.0;
    if (t.BINARY_Y) {
        for (long i = 0; i < t.NROW; i++) {
            double p = 1.0 / (1.0 + std::exp(-eta_of(t, b, i)));
            gsl_vector_set(w, i, p * (1.0 - p));
            U += S[i] * (t.y[i] - p);
        }
    } else {
        double rss = 0.0;
        for (long i = 0; i < t.NROW; i++) {
            double r = t.y[i] - eta_of(t, b, i);
            rss += r * r;
            U += S[i] * r;
            gsl_vector_set(w, i, 1.0);
        }
        // The residual variance divides by N, not by N - D, which is the maximum likelihood
        // estimate.
        scale = rss / t.NROW;
    }
    double chisq;
    // Regressing S on the design removes what the covariates explain; the coefficients are
    // discarded and the residual sum of squares is kept. A score that is a combination of
    // covariates leaves about 0.
    regress(X, w, s, &chisq);
    gsl_vector_free(w);
    gsl_vector_free(s);
    gsl_matrix_free(X);
    RefScore r;
    // For a quantitative trait with U = 6, chisq = 9 and scale = 4, this gives U = 1.5, V = 2.25,
    // Z = 1 and p = 0.317. A binary trait has scale 1.
    r.U = U / scale;
    r.V = chisq / scale;
    r.Z = r.U / std::sqrt(r.V);
    // Doubling the upper tail directly keeps small p-values accurate, where 1 minus the lower tail
    // would cancel.
    r.p = 2.0 * gsl_cdf_ugaussian_Q(std::fabs(r.Z));
    return r;
}

// The tolerance scales with b, so b should be the reference; when b is 0, a must be exactly 0. Two
// NaNs count as equal.
bool close_rel(double a, double b, double rel)
{
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::fabs(a - b) <= rel * std::fabs(b);
}

// A missing genotype gets its expected coding under Hardy-Weinberg proportions. With m = 0.1 that
// is 0.2 additive, 1 - 0.81 = 0.19 dominant and 0.01 recessive.
std::vector<double> reference_coding(const std::vector<double> &g, double m, GeneticModel model)
{
    std::vector<double> s(g.size());
    for (size_t i = 0; i < g.size(); i++) {
        const bool missing = g[i] < 0;
        switch (model) {
        case MODEL_ADDITIVE: s[i] = missing ? 2 * m : g[i]; break;
        case MODEL_DOMINANT: s[i] = missing ? 1 - (1 - m) * (1 - m) : (g[i] >= 1 ? 1 : 0); break;
        case MODEL_RECESSIVE: s[i] = missing ? m * m : (g[i] == 2 ? 1 : 0); break;
        }
    }
    return s;
}
