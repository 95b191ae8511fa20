// Far upper tail of a positive mixture of one-degree chi-squares.
//
// With K(s) = -1/2 sum_j log(1 - 2 lambda_j s) the cumulant generating function of Q,
//   P(Q > q) = 1 / (2 pi i) integral of exp(K(s) - s q) / s ds
// along any path from c - i inf to c + i inf with 0 < c < 1 / (2 lambda_max). The path is the
// parabola s = c + Delta (tau^2 / 4 + i tau) through the saddle point c (K'(c) = q), where
// Delta = 1 / (2 lambda_max) - c is the distance to the first branch point: the integrand's
// size is taken out as exp(K(c) - c q), its peak at tau = 0 is smooth, it decays like a
// Gaussian along the parabola, and the trapezoidal rule converges geometrically with a rate set
// by the distance of the nearest singularity (the branch points at Im tau = -2, the pole of 1/s).
#include "chisq_tail.h"

#include <cmath>
#include <complex>
#include <limits>

namespace {

constexpr double PI = 3.141592653589793;
constexpr double DIGITS = 50;     // trapezoidal error exp(-DIGITS) of the integrand's scale
constexpr int MAX_NODES = 1000000;

} // namespace

double chisq_saddle_distance(const double *lambda, int r, double q, double b1)
{
    // Delta solves sum_j 1 / (2 Delta_j) = q. The left side is convex and decreasing in Delta,
    // so Newton's method from 1 / (2q), where it is not below q, climbs to the root without
    // overshooting.
    double delta = 0.5 / q;
    for (int it = 0; it < 200; it++) {
        double f = -q, df = 0;
        for (int j = 0; j < r; j++) {
            double d = (0.5 / lambda[j] - b1) + delta;
            f += 0.5 / d;
            df -= 0.5 / (d * d);
        }
        double step = f / df;
        delta -= step;
        if (!(std::fabs(step) > 1e-16 * delta)) break;
    }
    return delta;
}

double chisq_mixture_tail(const double *lambda, int r, double q, double *rel_error)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *rel_error = nan;
    if (r < 1 || !std::isfinite(q)) return nan;
    double lmax = 0, mean = 0;
    for (int j = 0; j < r; j++) {
        if (!(lambda[j] > 0) || !std::isfinite(lambda[j])) return nan;
        lmax = std::fmax(lmax, lambda[j]);
        mean += lambda[j];
    }
    if (!(q > mean)) return nan;
    const double b1 = 0.5 / lmax;

    // Delta_j = b_j - c with b_j = 1 / (2 lambda_j), taken as (b_j - b_1) + Delta so that the
    // branch point nearest the saddle keeps its distance to full precision.
    auto dist = [&](int j, double delta) { return (0.5 / lambda[j] - b1) + delta; };

    const double delta = chisq_saddle_distance(lambda, r, q, b1);
    const double c = b1 - delta;
    if (!(c > 0) || !(delta > 0)) return nan;

    // log of the scale exp(K(c) - c q); rho_j = Delta / Delta_j in (0, 1]
    double phic = -c * q, bump = 0;
    for (int j = 0; j < r; j++) {
        double dj = dist(j, delta);
        phic -= 0.5 * std::log(2 * lambda[j] * dj);
        double rho = delta / dj;
        // the integrand's size at tau = -i, half way to the branch points
        bump += -0.5 * std::log1p(-0.75 * rho) - 0.375 * rho;
    }
    // Step: the branch points lie at distance 2 below the real tau axis, the pole of 1/s at
    // 2 (sqrt(1 + c / Delta) - 1) above it, where the integrand is exp(-phic) times its scale.
    const double pole = 2 * (std::sqrt(1 + c / delta) - 1);
    double h = 2 * PI * 1.0 / (DIGITS + bump);
    h = std::fmin(h, 2 * PI * (pole / 2) / (DIGITS + std::fmax(0.0, -phic)));
    const double qd = q * delta; // >= 1/2

    auto term = [&](double tau) {
        std::complex<double> w(tau * tau / 4, tau); // (s - c) / Delta
        std::complex<double> psi = -qd * w;
        for (int j = 0; j < r; j++) {
            double dj = dist(j, delta);
            psi -= 0.5 * std::log(1.0 - (delta / dj) * w);
        }
        std::complex<double> s = c + delta * w;
        std::complex<double> g = std::exp(psi) * std::complex<double>(1, -tau / 2) * delta / s;
        return g;
    };

    // Trapezoidal sums with step h and 2h over tau >= 0 (the integrand at -tau is the
    // conjugate); the sum ends once the Gaussian decay has set in and terms stay negligible.
    const double tau_gauss = std::sqrt(4 * (DIGITS + bump) / qd);
    double sum = 0.5 * term(0).real(), sum_even = sum;
    int small = 0;
    for (int k = 1; k < MAX_NODES; k++) {
        double tau = k * h;
        std::complex<double> g = term(tau);
        sum += g.real();
        if (k % 2 == 0) sum_even += g.real();
        if (std::abs(g) < 1e-20 * std::fabs(sum)) small++;
        else small = 0;
        if (tau > tau_gauss && small >= 4) break;
    }
    const double I = h * sum, I2 = 2 * h * sum_even;
    if (!(I > 0)) return nan;
    *rel_error = std::fabs(I - I2) / I;
    return std::exp(phic + std::log(I / PI));
}
