#include "mixture_tail.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_sf_bessel.h>

#include <algorithm>
#include <cmath>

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

// The contour integral: the trapezoidal rule's error is about exp(-30) of the integrand's
// scale, the rule of twice the step's about the square root of that, which is the error the
// result reports; a path that would take more than 400 nodes is left to Davies. The factors'
// logarithms come from their moduli and arguments, for the many calls of SKAT-O's integrand.
static constexpr ContourRule CONTOUR_RULE{30, 1e-17, 4 * 400, 400, true, false};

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

// order: room for r ints, Davies' order of the terms.
static double davies_upper(int r, const double *lambda, double q, const int *h, const double *delta, double acc,
                           int *order, int *fault)
{
    const double sigma = 0.0;
    const int lim = DAVIES_LIMIT;
    double trace[7] = {0, 0, 0, 0, 0, 0, 0};
    double res = 0.0;
    qfc(lambda, delta, h, &r, &sigma, &q, &lim, &acc, trace, fault, &res, order);
    if (res < 0) return -1.0;
    return std::clamp(1.0 - res, 0.0, 1.0);
}

double mixture_tail_contour(const double *lambda, int r, double q, double *abs_error)
{
    *abs_error = 1.0;
    ContourSums s;
    if (!chisq_contour(lambda, r, q, CONTOUR_RULE, &s)) return -1.0;
    if (!std::isfinite(s.tail) || s.tail > 1) return -1.0;
    *abs_error = s.tail * std::fabs(s.I - s.I2) / s.I;
    return s.upper ? s.tail : 1.0 - s.tail;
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
    w.order.resize(static_cast<size_t>(r));
    acc = std::max(acc, SMALLEST_ACC);
    if (r == 2) {
        double p = pair_tail(lambda, q, acc, w);
        const double finer = std::max(p * rel, SMALLEST_ACC);
        if (p >= 0 && rel < 1 && finer < 0.5 * acc) p = pair_tail(lambda, q, finer, w);
        // Far out, where no absolute tolerance reaches, Davies answers as for more terms.
        if (p >= PAIR_FLOOR) return p;
    }
    double p = davies_upper(r, lambda, q, w.h.data(), w.delta.data(), acc, w.order.data(), fault);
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
        p = davies_upper(r, lambda, q, w.h.data(), w.delta.data(), finer, w.order.data(), fault);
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
