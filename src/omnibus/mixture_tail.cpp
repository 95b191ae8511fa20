#include "mixture_tail.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_sf_bessel.h>

#include <algorithm>
#include <cmath>
#include <complex>

#include "numeric/chisq_tail.h"
#include "numeric/davies.h"

static constexpr int DAVIES_LIMIT = 1000000000;
static constexpr double SMALLEST_ACC = 1e-14;
// A coefficient this many times every other one is integrated out rather than left to Davies.
static constexpr double DOMINANT = 20.0;
static constexpr size_t QUAD_LIMIT = 100;
static constexpr int QUAD_MISSED = 6;
// A two-term tail from its density is taken at and above this.
static constexpr double PAIR_FLOOR = 10 * SMALLEST_ACC;
// A tail wanted finer than this comes from the saddle-point inversion when its own estimate
// of its relative error stays below SADDLE_REL.
static constexpr double SADDLE_BELOW = 1e-9;
static constexpr double SADDLE_REL = 1e-8;

// The contour integral: the trapezoidal rule's error is about exp(-CONTOUR_DIGITS) of the
// integrand's scale, the rule of twice the step's about the square root of that, which is the
// error the result reports; a path that would take more than CONTOUR_NODES nodes is left to
// Davies.
static constexpr double CONTOUR_DIGITS = 30;
static constexpr int CONTOUR_NODES = 400;

static double mixture_mean(int r, const double *lambda)
{
    double mean = 0;
    for (int i = 0; i < r; i++) mean += lambda[i];
    return mean;
}

struct MixtureWork::Quad {
    gsl_integration_workspace *w = nullptr;
    gsl_integration_workspace *pair = nullptr;  // the two-term tail's, which the above may call
    ~Quad()
    {
        if (w) gsl_integration_workspace_free(w);
        if (pair) gsl_integration_workspace_free(pair);
    }
};

MixtureWork::MixtureWork() : quad(std::make_unique<Quad>()) {}
MixtureWork::~MixtureWork() = default;

static double davies_upper(int r, const double *lambda, double q, const int *h, const double *delta, double acc,
                           int *fault)
{
    const double sigma = 0.0;
    const int lim = DAVIES_LIMIT;
    double trace[7] = {0, 0, 0, 0, 0, 0, 0};
    double res = 0.0;
    qfc(lambda, delta, h, &r, &sigma, &q, &lim, &acc, trace, fault, &res);
    if (res < 0) return -1.0;
    return std::clamp(1.0 - res, 0.0, 1.0);
}

// With K(s) = -1/2 sum_j log(1 - 2 lambda_j s), P(Q > q) is 1 / (2 pi i) times the integral of
// exp(K(s) - s q) / s from c - i inf to c + i inf for 0 < c < 1 / (2 lambda_max), and -P(Q <= q)
// for c < 0, the pole at 0 lying between the two paths. The path is the parabola
// s = c + Delta (tau^2 / 4 + i tau) through the saddle point c (K'(c) = q), on the side of 0
// where q lies; Delta is the distance from c to the first branch point. Along it the integrand
// decays like a Gaussian and the rule converges geometrically, at a rate set by the branch
// points (Im tau = -2) and the pole of 1/s.
double mixture_tail_contour(const double *lambda, int r, double q, double *abs_error)
{
    *abs_error = 1.0;
    if (r < 1 || !(q > 0) || !std::isfinite(q)) return -1.0;
    double lmax = 0, mean = 0;
    for (int j = 0; j < r; j++) {
        if (!(lambda[j] > 0) || !std::isfinite(lambda[j])) return -1.0;
        lmax = std::fmax(lmax, lambda[j]);
        mean += lambda[j];
    }
    const double b1 = 0.5 / lmax;
    // Delta_j = b_j - c, taken as (b_j - b_1) + Delta so that the nearest branch point keeps
    // its distance to full precision.
    auto dist = [&](int j, double delta) { return (0.5 / lambda[j] - b1) + delta; };

    const double delta = chisq_saddle_distance(lambda, r, q, b1);
    const double c = b1 - delta;
    const bool upper = q > mean;
    if (!(delta > 0) || (upper ? !(c > 0) : !(c < 0))) return -1.0;

    // log of the scale exp(K(c) - c q), and the integrand's size at tau = -i, half way to the
    // branch points
    double phic = -c * q, bump = 0;
    for (int j = 0; j < r; j++) {
        const double dj = dist(j, delta);
        phic -= 0.5 * std::log(2 * lambda[j] * dj);
        const double rho = delta / dj;
        bump += -0.5 * std::log1p(-0.75 * rho) - 0.375 * rho;
    }
    // The pole of 1/s lies at distance 2 |sqrt(1 + c / Delta) - 1| from the real tau axis; its
    // residue is 1 where the result is exp(phic) times its scale.
    const double pole = 2 * std::fabs(std::sqrt(1 + c / delta) - 1);
    double h = 2 * M_PI / (CONTOUR_DIGITS + bump);
    h = std::fmin(h, 2 * M_PI * (pole / 2) / (CONTOUR_DIGITS + std::fmax(0.0, -phic)));
    const double qd = q * delta;
    const double tau_gauss = std::sqrt(4 * (CONTOUR_DIGITS + bump) / qd);
    if (!(h > 0) || !(tau_gauss / h < CONTOUR_NODES)) return -1.0;

    // The integrand at tau: exp(psi) (1 - i tau / 2) Delta / s with w = (s - c) / Delta and
    // psi = -q Delta w - 1/2 sum_j log(1 - rho_j w). The moduli of the factors 1 - rho_j w are
    // multiplied (one logarithm for a run of them) and their arguments added; none crosses
    // the negative real axis, as Im(1 - rho_j w) = -rho_j tau.
    auto term = [&](double tau) {
        const double wr = tau * tau / 4, wi = tau;
        double log_mod = 0, arg = 0, prod = 1;
        for (int j = 0; j < r; j++) {
            const double rho = delta / dist(j, delta);
            const double zr = 1 - rho * wr, zi = -rho * wi;
            prod *= zr * zr + zi * zi;
            if (prod > 1e200) log_mod += std::log(prod), prod = 1;
            arg += std::atan2(zi, zr);
        }
        log_mod += std::log(prod);
        const std::complex<double> psi(-qd * wr - 0.25 * log_mod, -qd * wi - 0.5 * arg);
        const std::complex<double> s(c + delta * wr, delta * wi);
        return (std::exp(psi) * std::complex<double>(1, -tau / 2) * delta / s).real();
    };
    // Trapezoidal sums with steps h and 2h over tau >= 0 (the integrand at -tau is the
    // conjugate), ended once the Gaussian decay has set in and the terms stay negligible.
    double sum = 0.5 * term(0), sum_even = sum;
    int small = 0;
    for (int k = 1; k < 4 * CONTOUR_NODES; k++) {
        const double tau = k * h, g = term(tau);
        sum += g;
        if (k % 2 == 0) sum_even += g;
        small = std::fabs(g) < 1e-17 * std::fabs(sum) ? small + 1 : 0;
        if (tau > tau_gauss && small >= 4) break;
    }
    // Above the mean the sum is the upper tail, below it minus the lower one.
    const double I = upper ? h * sum : -h * sum, I2 = upper ? 2 * h * sum_even : -2 * h * sum_even;
    if (!(I > 0)) return -1.0;
    const double tail = std::exp(phic + std::log(I / M_PI));
    if (!std::isfinite(tail) || tail > 1) return -1.0;
    *abs_error = tail * std::fabs(I - I2) / I;
    return upper ? tail : 1.0 - tail;
}

namespace {

// The density of l1 X1 + l2 X2 (l1 >= l2 > 0) at x: exp(-x (l1 + l2) / (4 l1 l2)) times
// I0(x (l1 - l2) / (4 l1 l2)) over 2 sqrt(l1 l2), with the Bessel function's growth taken out.
struct PairDensity {
    double decay, arg, scale;
};

double pair_density(double x, void *params)
{
    const PairDensity &d = *static_cast<const PairDensity *>(params);
    return d.scale * std::exp(-x * d.decay) * gsl_sf_bessel_I0_scaled(x * d.arg);
}

} // namespace

// The tail of a mixture of two terms from its density, which is smooth and finite on
// [0, inf): below the mean 1 less the integral up to q, above it the integral from q on.
// Accurate to about max(acc, 1e-10 of the tail); -1 when the quadrature has no workspace or
// misses its tolerance (Davies then answers).
static double pair_tail(const double *lambda, double q, double acc, MixtureWork &w)
{
    const double l1 = std::max(lambda[0], lambda[1]), l2 = std::min(lambda[0], lambda[1]);
    if (!w.quad->pair && !(w.quad->pair = gsl_integration_workspace_alloc(QUAD_LIMIT))) return -1.0;
    PairDensity d{0.5 / l1, (l1 - l2) / (4 * l1 * l2), 0.5 / std::sqrt(l1 * l2)};
    gsl_function F{pair_density, &d};
    double integral = 0, abserr = 0;
    gsl_error_handler_t *old = gsl_set_error_handler_off();
    int status;
    double p;
    if (q < l1 + l2) {
        status = gsl_integration_qag(&F, 0.0, q, 0.5 * acc, 1e-10, QUAD_LIMIT, GSL_INTEG_GAUSS21, w.quad->pair,
                                     &integral, &abserr);
        p = 1.0 - integral;
    } else {
        status = gsl_integration_qagiu(&F, q, 0.5 * acc, 1e-10, QUAD_LIMIT, w.quad->pair, &integral, &abserr);
        p = integral;
    }
    gsl_set_error_handler(old);
    if (status != GSL_SUCCESS) return -1.0;
    return std::clamp(p, 0.0, 1.0);
}

// Davies' tail at accuracy acc, again at rel (below 1) of its size when that is finer; two
// terms from their density, which costs a few dozen Bessel functions where Davies, asked for a
// small acc, sums thousands of terms.
static double davies_refined(int r, const double *lambda, double q, double acc, double rel, MixtureWork &w,
                             int *fault)
{
    *fault = 0;
    if (q <= 0) return 1.0;
    if (r == 1) return gsl_cdf_chisq_Q(q / lambda[0], 1.0);
    w.h.assign(static_cast<size_t>(r), 1);
    w.delta.assign(static_cast<size_t>(r), 0.0);
    acc = std::max(acc, SMALLEST_ACC);
    if (r == 2) {
        double p = pair_tail(lambda, q, acc, w);
        const double finer = std::max(p * rel, SMALLEST_ACC);
        if (p >= 0 && rel < 1 && finer < 0.5 * acc) p = pair_tail(lambda, q, finer, w);
        // Far out, where no absolute tolerance reaches, Davies answers as for more terms.
        if (p >= PAIR_FLOOR) return p;
    }
    double p = davies_upper(r, lambda, q, w.h.data(), w.delta.data(), acc, fault);
    const double finer = std::max(p * rel, SMALLEST_ACC);
    if (p >= 0 && rel < 1 && finer < 0.5 * acc) {
        // Davies at so fine an accuracy sums millions of terms; above the mean the saddle-point
        // inversion gives the tail to about 1e-10 of itself.
        if (finer < SADDLE_BELOW && q > mixture_mean(r, lambda)) {
            double err = 0;
            const double t = chisq_mixture_tail(lambda, r, q, &err);
            if (t >= 0 && err < SADDLE_REL) {
                *fault = 0;
                return t;
            }
        }
        p = davies_upper(r, lambda, q, w.h.data(), w.delta.data(), finer, fault);
    }
    return p;
}

namespace {

struct Conditioned {
    double big, q, acc;
    int r;
    MixtureWork *w;
    int fault;
};

// 2 phi(u) P(rest > q - big u^2): the dominant term's chi-square written as u^2.
double conditioned(double u, void *params)
{
    Conditioned &c = *static_cast<Conditioned *>(params);
    int fault = 0;
    const double tail = davies_refined(c.r, c.w->rest.data(), c.q - c.big * u * u, c.acc, 1.0, *c.w, &fault);
    if (fault != 0 && fault != 2) c.fault = std::max(c.fault, fault);
    return 2 * std::exp(-0.5 * u * u) / std::sqrt(2 * M_PI) * std::max(tail, 0.0);
}

} // namespace

double mixture_upper_tail(int r, const double *lambda, double q, double acc, double rel, MixtureWork &w,
                          int *fault)
{
    *fault = 0;
    if (q <= 0) return 1.0;
    if (r > 1) {
        // The contour integral's error, a small share of what is asked, whatever the accuracy.
        double err = 0;
        const double p = mixture_tail_contour(lambda, r, q, &err);
        const double tol = std::max(acc, rel < 1 ? rel * p : 0.0);
        if (p >= 0 && err <= 0.1 * tol) return p;
    }
    return mixture_tail_davies(r, lambda, q, acc, rel, w, fault);
}

double mixture_tail_davies(int r, const double *lambda, double q, double acc, double rel, MixtureWork &w,
                           int *fault)
{
    *fault = 0;
    if (q <= 0) return 1.0;
    int big = 0;
    for (int i = 1; i < r; i++)
        if (lambda[i] > lambda[big]) big = i;
    double second = 0;
    for (int i = 0; i < r; i++)
        if (i != big) second = std::max(second, lambda[i]);
    if (r == 1 || !(lambda[big] > DOMINANT * second)) return davies_refined(r, lambda, q, acc, rel, w, fault);

    // The tail is at least the dominant term's own, the measure of the relative tolerance.
    w.rest.clear();
    for (int i = 0; i < r; i++)
        if (i != big) w.rest.push_back(lambda[i]);
    const double u_end = std::sqrt(q / lambda[big]);
    const double own = gsl_cdf_chisq_Q(q / lambda[big], 1.0);
    if (!w.quad->w && !(w.quad->w = gsl_integration_workspace_alloc(QUAD_LIMIT))) return -1.0;
    // The integrand's weights sum to at most 1, so the rest's tail needs only the integral's
    // absolute tolerance, never a share of its own size.
    const double tol = std::max(acc, rel * own);
    Conditioned c{lambda[big], q, tol, r - 1, &w, 0};
    gsl_function F{conditioned, &c};
    double integral = 0, abserr = 0;
    gsl_error_handler_t *old = gsl_set_error_handler_off();
    // The rest's tail climbs from nearly 0 to 1 within a few of its means of q, a spike of
    // width about rest / (big u_end) at the end of the range that a rule over the whole range
    // steps over: break points where q - big u^2 is 32, 8, 2 and 1/2 times the rest's mean.
    double rest_mean = 0;
    for (double l : w.rest) rest_mean += l;
    double pts[6];
    size_t npts = 0;
    pts[npts++] = 0.0;
    for (double share : {32.0, 8.0, 2.0, 0.5})
        if (q > share * rest_mean) pts[npts++] = std::sqrt((q - share * rest_mean) / lambda[big]);
    pts[npts++] = u_end;
    const int status = gsl_integration_qagp(&F, pts, npts, tol, std::min(rel, 1e-3), QUAD_LIMIT, w.quad->w,
                                            &integral, &abserr);
    gsl_set_error_handler(old);
    *fault = c.fault;
    if (status != GSL_SUCCESS && abserr > 1e-3 * (integral + own)) *fault = std::max(*fault, QUAD_MISSED);
    return std::min(integral + own, 1.0);
}
