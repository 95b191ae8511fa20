// Tails of a positive mixture of one-degree chi-squares on a contour through the saddle point.
//
// With K(s) = -1/2 sum_j log(1 - 2 lambda_j s) the cumulant generating function of Q,
//   P(Q > q) = 1 / (2 pi i) integral of exp(K(s) - s q) / s ds
// along any path from c - i inf to c + i inf with 0 < c < 1 / (2 lambda_max), and -P(Q <= q)
// for c < 0, the pole at 0 lying between the two paths. The path is the parabola
// s = c + Delta (tau^2 / 4 + i tau) through the saddle point c (K'(c) = q), on the side of 0
// where q lies, where Delta is the distance from c to the first branch point: the integrand's
// size is taken out as exp(K(c) - c q), its peak at tau = 0 is smooth, it decays like a
// Gaussian along the parabola, and the trapezoidal rule converges geometrically with a rate set
// by the distance of the nearest singularity (the branch points at Im tau = -2, the pole of 1/s).
#include "chisq_tail.h"

#include <cmath>
#include <complex>
#include <limits>

namespace {

constexpr double PI = 3.141592653589793;

// SKAT's far tail: an error of exp(-50) of the integrand's scale, the sum carried on until
// the terms are below 1e-20 of it, with no limit on the path's length short of a million nodes;
// above the mean only.
constexpr ContourRule UPPER_TAIL_RULE{50, 1e-20, 1000000, std::numeric_limits<double>::infinity(), false, true};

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

bool chisq_contour(const double *lambda, int r, double q, const ContourRule &rule, ContourSums *out)
{
    if (r < 1 || !(q > 0) || !std::isfinite(q)) return false;
    double lmax = 0, mean = 0;
    for (int j = 0; j < r; j++) {
        if (!(lambda[j] > 0) || !std::isfinite(lambda[j])) return false;
        lmax = std::fmax(lmax, lambda[j]);
        mean += lambda[j];
    }
    const bool upper = q > mean;
    if (!upper && rule.upper_only) return false;
    const double b1 = 0.5 / lmax;
    // Delta_j = b_j - c with b_j = 1 / (2 lambda_j), taken as (b_j - b_1) + Delta so that the
    // branch point nearest the saddle keeps its distance to full precision.
    auto dist = [&](int j, double delta) { return (0.5 / lambda[j] - b1) + delta; };

    const double delta = chisq_saddle_distance(lambda, r, q, b1);
    const double c = b1 - delta;
    if (!(delta > 0) || (upper ? !(c > 0) : !(c < 0))) return false;

    // log of the scale exp(K(c) - c q), and the integrand's size at tau = -i, half way to the
    // branch points; rho_j = Delta / Delta_j in (0, 1]
    double phic = -c * q, bump = 0;
    for (int j = 0; j < r; j++) {
        const double dj = dist(j, delta);
        phic -= 0.5 * std::log(2 * lambda[j] * dj);
        const double rho = delta / dj;
        bump += -0.5 * std::log1p(-0.75 * rho) - 0.375 * rho;
    }
    // Step: the branch points lie at distance 2 from the real tau axis, the pole of 1/s at
    // 2 |sqrt(1 + c / Delta) - 1|, where the integrand is exp(-phic) times its scale (its
    // residue is 1 where the result is exp(phic) times the scale).
    const double pole = 2 * std::fabs(std::sqrt(1 + c / delta) - 1);
    double h = 2 * PI / (rule.digits + bump);
    h = std::fmin(h, 2 * PI * (pole / 2) / (rule.digits + std::fmax(0.0, -phic)));
    const double qd = q * delta; // >= 1/2 above the mean
    const double tau_gauss = std::sqrt(4 * (rule.digits + bump) / qd);
    if (!(h > 0) || !(tau_gauss / h < rule.plan_limit)) return false;

    // The integrand at tau: exp(psi) (1 - i tau / 2) Delta / s with w = (s - c) / Delta and
    // psi = -q Delta w - 1/2 sum_j log(1 - rho_j w). With rule.moduli the factors' moduli are
    // multiplied (one logarithm for a run of them) and their arguments added; none crosses the
    // negative real axis, as Im(1 - rho_j w) = -rho_j tau.
    auto term = [&](double tau) {
        const std::complex<double> w(tau * tau / 4, tau);
        std::complex<double> psi;
        if (rule.moduli) {
            const double wr = w.real(), wi = w.imag();
            double log_mod = 0, arg = 0, prod = 1;
            for (int j = 0; j < r; j++) {
                const double rho = delta / dist(j, delta);
                const double zr = 1 - rho * wr, zi = -rho * wi;
                prod *= zr * zr + zi * zi;
                if (prod > 1e200) log_mod += std::log(prod), prod = 1;
                arg += std::atan2(zi, zr);
            }
            log_mod += std::log(prod);
            psi = std::complex<double>(-qd * wr - 0.25 * log_mod, -qd * wi - 0.5 * arg);
        } else {
            psi = -qd * w;
            for (int j = 0; j < r; j++) psi -= 0.5 * std::log(1.0 - (delta / dist(j, delta)) * w);
        }
        const std::complex<double> s = c + delta * w;
        return std::exp(psi) * std::complex<double>(1, -tau / 2) * delta / s;
    };

    // Trapezoidal sums with steps h and 2h over tau >= 0 (the integrand at -tau is the
    // conjugate), ended once the Gaussian decay has set in and the terms stay negligible.
    double sum = 0.5 * term(0).real(), sum_even = sum;
    int small = 0;
    for (int k = 1; k < rule.max_nodes; k++) {
        const double tau = k * h;
        const std::complex<double> g = term(tau);
        sum += g.real();
        if (k % 2 == 0) sum_even += g.real();
        small = std::abs(g) < rule.negligible * std::fabs(sum) ? small + 1 : 0;
        if (tau > tau_gauss && small >= 4) break;
    }
    // Above the mean the sum is the upper tail, below it minus the lower one.
    out->upper = upper;
    out->I = upper ? h * sum : -h * sum;
    out->I2 = upper ? 2 * h * sum_even : -2 * h * sum_even;
    if (!(out->I > 0)) return false;
    out->tail = std::exp(phic + std::log(out->I / PI));
    return true;
}

double chisq_mixture_tail(const double *lambda, int r, double q, double *rel_error)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    *rel_error = nan;
    ContourSums s;
    if (!chisq_contour(lambda, r, q, UPPER_TAIL_RULE, &s)) return nan;
    *rel_error = std::fabs(s.I - s.I2) / s.I;
    return s.tail;
}
