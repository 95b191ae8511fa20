#include <cmath>
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <gsl/gsl_integration.h>
#include <gsl/gsl_sf_gamma.h>
#include <gtest/gtest.h>

#include "numeric/chisq_tail.h"

namespace {

// Three references that share nothing with the contour integral:
// - k equal coefficients: lambda chi-square(k), the regularized upper incomplete gamma function;
// - coefficients in equal pairs: sum_i mu_i chi-square(2) is a sum of exponentials with means
//   2 mu_i, whose tail is sum_i prod_{l != i} mu_i / (mu_i - mu_l) exp(-q / (2 mu_i)), in long
//   double with the largest term's exponential taken out;
// - distinct coefficients: the integral along the branch cuts of the moment-generating function,
//   P(Q > q) = 1/pi sum over odd m of (-1)^((m-1)/2) times the integral over [b_m, b_{m+1}] of
//   exp(-x q) / (x prod_j |1 - 2 lambda_j x|^(1/2)), b_j = 1 / (2 lambda_j) in increasing order
//   and b_{r+1} = infinity; each piece by adaptive quadrature after a change of variables that
//   removes its square-root end points. Returned as log P.
double log_gamma_tail(double lambda, int k, double q)
{
    gsl_sf_result r;
    gsl_sf_gamma_inc_Q_e(k / 2.0, q / (2 * lambda), &r);
    if (r.val > 1e-290) return std::log(r.val);
    // below GSL's range: the continued fraction of the upper tail in logs
    double a = k / 2.0, x = q / (2 * lambda);
    long double b = x + 1 - a, c = 1e300L, d = 1 / b, hh = d;
    for (int i = 1; i < 10000; i++) {
        long double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        c = b + an / c;
        d = 1 / d;
        long double del = d * c;
        hh *= del;
        if (std::fabs((double)(del - 1)) < 1e-18) break;
    }
    return -x + a * std::log(x) - std::lgamma(a) + std::log((double)hh);
}

double log_pairs_tail(const std::vector<double> &mu, double q)
{
    long double sum = 0;
    const long double m1 = mu[0]; // the largest
    for (size_t i = 0; i < mu.size(); i++) {
        long double c = 1;
        for (size_t l = 0; l < mu.size(); l++)
            if (l != i) c *= (long double)mu[i] / ((long double)mu[i] - mu[l]);
        sum += c * std::exp(-(long double)q * (1 / (2 * (long double)mu[i]) - 1 / (2 * m1)));
    }
    return (double)(std::log(sum) - (long double)q / (2 * m1));
}

struct CutParams {
    const std::vector<double> *lambda; // decreasing
    double q, shift;                   // the integrand is taken times exp(shift)
    int m;                             // segment [b_m, b_{m+1}], 0-based
};

double cut_integrand(double th, void *v)
{
    const CutParams &p = *static_cast<const CutParams *>(v);
    const std::vector<double> &l = *p.lambda;
    const int r = (int)l.size();
    double bm = 0.5 / l[p.m], x, logf = 0;
    if (p.m + 1 < r) {
        double bn = 0.5 / l[p.m + 1], D = bn - bm, s = std::sin(th);
        x = bm + D * s * s;
        // dx / sqrt((x - bm)(bn - x)) = 2 dtheta
        logf = std::log(2.0) - 0.5 * std::log(4 * l[p.m] * l[p.m + 1]);
        for (int j = 0; j < r; j++)
            if (j != p.m && j != p.m + 1) logf -= 0.5 * std::log(std::fabs(1 - 2 * l[j] * x));
    } else {
        x = bm + th * th; // th is u here: dx / sqrt(x - bm) = 2 du
        logf = std::log(2.0) - 0.5 * std::log(2 * l[p.m]);
        for (int j = 0; j < r - 1; j++) logf -= 0.5 * std::log(std::fabs(1 - 2 * l[j] * x));
    }
    return std::exp(logf - x * p.q + p.shift) / x;
}

double log_cut_tail(std::vector<double> lambda, double q)
{
    std::sort(lambda.rbegin(), lambda.rend());
    const int r = (int)lambda.size();
    const double shift = q * 0.5 / lambda[0];
    gsl_integration_workspace *w = gsl_integration_workspace_alloc(2000);
    long double total = 0;
    for (int m = 0; m < r; m += 2) {
        CutParams p{&lambda, q, shift, m};
        gsl_function f{cut_integrand, &p};
        double val = 0, err = 0;
        if (m + 1 < r)
            gsl_integration_qag(&f, 0, M_PI / 2, 0, 1e-13, 2000, GSL_INTEG_GAUSS41, w, &val, &err);
        else
            gsl_integration_qagiu(&f, 0, 0, 1e-13, 2000, w, &val, &err);
        total += ((m / 2) % 2 ? -1 : 1) * (long double)val;
    }
    gsl_integration_workspace_free(w);
    return (double)std::log(total / M_PI) - shift;
}

// The point q at which the reference's log tail equals target (log tails fall with q).
double point_for(const std::function<double(double)> &log_tail, double mean, double target)
{
    double lo = mean, hi = 2 * mean + 1;
    while (log_tail(hi) > target) hi *= 2;
    for (int i = 0; i < 200; i++) {
        double mid = 0.5 * (lo + hi);
        (log_tail(mid) > target ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

const double TARGETS[] = {1e-6, 1e-10, 1e-30, 1e-100, 1e-200, 1e-300};

// At the points where the reference's tail is each target: the contour integral within 1e-6 of
// it, with an error estimate below 1e-8.
void check_at_targets(const std::vector<double> &lambda, const std::function<double(double)> &log_ref,
                      const char *what)
{
    double mean = 0;
    for (double x : lambda) mean += x;
    for (double target : TARGETS) {
        const double q = point_for(log_ref, mean, std::log(target)), ref = std::exp(log_ref(q));
        double err = -1;
        double p = chisq_mixture_tail(lambda.data(), (int)lambda.size(), q, &err);
        EXPECT_NEAR(p / ref, 1.0, 1e-6) << what << ": r = " << lambda.size() << ", q = " << q << ", p = " << p
                                        << ", reference " << ref;
        EXPECT_LT(err, 1e-8) << what << ": r = " << lambda.size();
    }
}

} // namespace

TEST(ChisqMixtureTail, EqualCoefficientsAreAGammaTail)
{
    const double lambda = 0.37;
    for (int k : {1, 2, 3, 7, 20, 60})
        check_at_targets(std::vector<double>(k, lambda), [&](double q) { return log_gamma_tail(lambda, k, q); },
                         "equal");
}

TEST(ChisqMixtureTail, PairedCoefficientsAreASumOfExponentials)
{
    // spectra from one dominant value to 30 values spread over four orders of magnitude
    for (int m : {1, 2, 5, 12, 30}) {
        std::vector<double> mu, l;
        for (int i = 0; i < m; i++) mu.push_back(2.5 * std::pow(0.73, i));
        for (double x : mu) l.push_back(x), l.push_back(x);
        check_at_targets(l, [&](double q) { return log_pairs_tail(mu, q); }, "pairs");
    }
}

TEST(ChisqMixtureTail, DistinctCoefficientsMatchTheBranchCutIntegral)
{
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int r : {1, 2, 3, 4, 6, 9}) {
        // distinct values with ratios between 0.3 and 0.8, as SKAT spectra fall
        std::vector<double> l{1.0 + u(gen)};
        for (int j = 1; j < r; j++) l.push_back(l.back() * (0.3 + 0.5 * u(gen)));
        check_at_targets(l, [&](double q) { return log_cut_tail(l, q); }, "distinct");
    }
}

TEST(ChisqMixtureTail, OutsideTheDomainIsNaN)
{
    double err = 0;
    const double l[] = {1.0, 0.5};
    const double bad[] = {1.0, 0.0};
    EXPECT_TRUE(std::isnan(chisq_mixture_tail(l, 2, 1.5, &err))); // not above the mean
    EXPECT_TRUE(std::isnan(chisq_mixture_tail(bad, 2, 10, &err)));
    EXPECT_TRUE(std::isnan(chisq_mixture_tail(l, 0, 10, &err)));
    EXPECT_TRUE(std::isnan(chisq_mixture_tail(l, 2, INFINITY, &err)));
}
