// Distribution of a quadratic form in normal variables: Davies (1980), algorithm AS 155.
//
// The working state of one qfc call lives in a QfcState passed to every helper; the call
// limit of the error-bound routines leaves through an exception that qfc catches.
#include "davies.h"

#include <cmath>
#include <memory>
#include <new>

namespace {

constexpr double pi = 3.14159265358979;
constexpr double pi2 = 6.28318530717958; // 2 pi
constexpr double log28 = 0.0866;         // log(2) / 8

struct QfcState {
    double sigsq, lmax, lmin, mean, c;
    double intl, ersm;
    int count, r, lim;
    bool ndtsrt, fail;
    const int *n;
    const double *lb, *nc;
    int *th;
};

// Thrown by counter() when the error-bound routines have been called more than lim times.
struct CallLimitReached {};

} // namespace

static double exp1(double x)
{
    return x < -50.0 ? 0.0 : std::exp(x);
}

static double square(double x)
{
    return x * x;
}

static double cube(double x)
{
    return x * x * x;
}

// log(1 + x) when first, else log(1 + x) - x; a series for small |x| keeps the precision.
static double log1(double x, bool first)
{
    if (std::fabs(x) > 0.1) return first ? std::log(1.0 + x) : std::log(1.0 + x) - x;
    double y = x / (2.0 + x);
    double term = 2.0 * cube(y);
    double k = 3.0;
    double s = (first ? 2.0 : -x) * y;
    y = square(y);
    for (double s1 = s + term / k; s1 != s; s1 = s + term / k) {
        k += 2.0;
        term *= y;
        s = s1;
    }
    return s;
}

static void counter(QfcState &st)
{
    if (++st.count > st.lim) throw CallLimitReached{};
}

// Fills th with the indices of lb in decreasing order of |lb| (stable insertion sort).
static void order(QfcState &st)
{
    for (int j = 0; j < st.r; j++) {
        double lj = std::fabs(st.lb[j]);
        int k = j - 1;
        for (; k >= 0; k--) {
            if (lj > std::fabs(st.lb[st.th[k]]))
                st.th[k + 1] = st.th[k];
            else
                break;
        }
        st.th[k + 1] = j;
    }
    st.ndtsrt = false;
}

// Bound on a tail probability from the moment-generating function at u; the matching
// cut-off point comes back through cx.
static double errbd(QfcState &st, double u, double *cx)
{
    counter(st);
    double xconst = u * st.sigsq;
    double sum1 = u * xconst;
    u = 2.0 * u;
    for (int j = st.r - 1; j >= 0; j--) {
        int nj = st.n[j];
        double lj = st.lb[j], ncj = st.nc[j];
        double x = u * lj, y = 1.0 - x;
        xconst += lj * (ncj / y + nj) / y;
        sum1 += ncj * square(x / y) + nj * (square(x) / y + log1(-x, false));
    }
    *cx = xconst;
    return exp1(-0.5 * sum1);
}

// Cut-off c2 with P(Q > c2) < accx when *upn > 0, P(Q < c2) < accx otherwise.
static double ctff(QfcState &st, double accx, double *upn)
{
    double u2 = *upn, u1 = 0.0, c1 = st.mean, c2, u, xconst;
    double rb = 2.0 * (u2 > 0.0 ? st.lmax : st.lmin);
    for (u = u2 / (1.0 + u2 * rb); errbd(st, u, &c2) > accx; u = u2 / (1.0 + u2 * rb)) {
        u1 = u2;
        c1 = c2;
        u2 = 2.0 * u2;
    }
    for (u = (c1 - st.mean) / (c2 - st.mean); u < 0.9; u = (c1 - st.mean) / (c2 - st.mean)) {
        u = (u1 + u2) / 2.0;
        if (errbd(st, u / (1.0 + u * rb), &xconst) > accx) {
            u1 = u;
            c1 = xconst;
        } else {
            u2 = u;
            c2 = xconst;
        }
    }
    *upn = u2;
    return c2;
}

// Bound on the integration error from truncating the integral at u.
static double truncation(QfcState &st, double u, double tausq)
{
    counter(st);
    // s sums degrees of freedom in floating point: an int could overflow for large n[j]
    double sum1 = 0.0, prod2 = 0.0, prod3 = 0.0, s = 0.0;
    double sum2 = (st.sigsq + tausq) * square(u);
    double prod1 = 2.0 * sum2;
    u = 2.0 * u;
    for (int j = 0; j < st.r; j++) {
        double x = square(u * st.lb[j]);
        sum1 += st.nc[j] * x / (1.0 + x);
        if (x > 1.0) {
            prod2 += st.n[j] * std::log(x);
            prod3 += st.n[j] * log1(x, true);
            s += st.n[j];
        } else {
            prod1 += st.n[j] * log1(x, true);
        }
    }
    sum1 = 0.5 * sum1;
    prod2 += prod1;
    prod3 += prod1;
    double x = exp1(-sum1 - 0.25 * prod2) / pi;
    double y = exp1(-sum1 - 0.25 * prod3) / pi;
    double err1 = s == 0.0 ? 1.0 : x * 2.0 / s;
    double err2 = prod3 > 1.0 ? 2.5 * y : 1.0;
    if (err2 < err1) err1 = err2;
    x = 0.5 * sum2;
    err2 = x <= y ? 1.0 : y / x;
    return err1 < err2 ? err1 : err2;
}

// Finds u with truncation(u) <= accx and truncation(u / 1.2) > accx, starting from *utx.
static void findu(QfcState &st, double *utx, double accx)
{
    static const double divis[] = {2.0, 1.4, 1.2, 1.1};
    double ut = *utx, u = ut / 4.0;
    if (truncation(st, u, 0.0) > accx) {
        for (u = ut; truncation(st, u, 0.0) > accx; u = ut) ut *= 4.0;
    } else {
        ut = u;
        for (u = u / 4.0; truncation(st, u, 0.0) <= accx; u = u / 4.0) ut = u;
    }
    for (double d : divis) {
        u = ut / d;
        if (truncation(st, u, 0.0) <= accx) ut = u;
    }
    *utx = ut;
}

// Adds nterm + 1 terms of the trapezoidal rule with step interv to intl and ersm; without
// mainx the terms carry the convergence factor 1 - exp(-tausq u^2 / 2).
static void integrate(QfcState &st, int nterm, double interv, double tausq, bool mainx)
{
    double inpi = interv / pi;
    for (int k = nterm; k >= 0; k--) {
        double u = (k + 0.5) * interv;
        double sum1 = -2.0 * u * st.c;
        double sum2 = std::fabs(sum1);
        double sum3 = -0.5 * st.sigsq * square(u);
        for (int j = st.r - 1; j >= 0; j--) {
            int nj = st.n[j];
            double x = 2.0 * st.lb[j] * u;
            double y = square(x);
            sum3 -= 0.25 * nj * log1(y, true);
            y = st.nc[j] * x / (1.0 + y);
            double z = nj * std::atan(x) + y;
            sum1 += z;
            sum2 += std::fabs(z);
            sum3 -= 0.5 * x * y;
        }
        double x = inpi * exp1(sum3) / u;
        if (!mainx) x *= 1.0 - exp1(-0.5 * tausq * square(u));
        st.intl += std::sin(0.5 * sum1) * x;
        st.ersm += 0.5 * sum2 * x;
    }
}

// Coefficient of tausq in the error when the convergence factor exp(-tausq u^2 / 2) is used
// and the distribution is evaluated at x; sets fail when it cannot be bounded.
static double cfe(QfcState &st, double x)
{
    counter(st);
    if (st.ndtsrt) order(st);
    double axl = std::fabs(x);
    double sxl = x > 0.0 ? 1.0 : -1.0;
    double sum1 = 0.0;
    for (int j = st.r - 1; j >= 0; j--) {
        int t = st.th[j];
        if (st.lb[t] * sxl > 0.0) {
            double lj = std::fabs(st.lb[t]);
            double axl1 = axl - lj * (st.n[t] + st.nc[t]);
            double axl2 = lj / log28;
            if (axl1 > axl2) {
                axl = axl1;
            } else {
                if (axl > axl2) axl = axl2;
                sum1 = (axl - axl1) / lj;
                for (int k = j - 1; k >= 0; k--) sum1 += st.n[st.th[k]] + st.nc[st.th[k]];
                break;
            }
        }
    }
    if (sum1 > 100.0) {
        st.fail = true;
        return 1.0;
    }
    return std::pow(2.0, sum1 / 4.0) / (pi * square(axl));
}

// Fault 3 cases beyond negative n or nc: values that are not finite, a negative accuracy.
static bool invalid_arguments(const QfcState &st, double sigma, double acc)
{
    if (st.r < 0 || std::isnan(st.c) || !std::isfinite(sigma) || !std::isfinite(acc) || acc < 0.0)
        return true;
    for (int j = 0; j < st.r; j++)
        if (!std::isfinite(st.lb[j]) || !std::isfinite(st.nc[j])) return true;
    return false;
}

// Steps after the set-up: convergence factor, range, auxiliary and main integrations.
// Returns the distribution value or -1 with *ifault set.
static double qfc_integrate(QfcState &st, double sd, double acc, double *trace, int *ifault)
{
    double acc1 = acc, xlim = st.lim;
    double almx = st.lmax < -st.lmin ? -st.lmin : st.lmax;

    // starting values for findu and ctff; the truncation point without convergence factor
    double utx = 16.0 / sd, up = 4.5 / sd, un = -up;
    findu(st, &utx, 0.5 * acc1);
    // a convergence factor helps when one coefficient dominates
    if (st.c != 0.0 && almx > 0.07 * sd) {
        double tausq = 0.25 * acc1 / cfe(st, st.c);
        if (st.fail) {
            st.fail = false;
        } else if (truncation(st, utx, tausq) < 0.2 * acc1) {
            st.sigsq += tausq;
            findu(st, &utx, 0.25 * acc1);
            trace[5] = std::sqrt(tausq);
        }
    }
    trace[4] = utx;
    acc1 = 0.5 * acc1;

    for (;;) {
        // the range of the distribution; quit when c lies outside it
        double d1 = ctff(st, acc1, &up) - st.c;
        if (d1 < 0.0) return 1.0;
        double d2 = st.c - ctff(st, acc1, &un);
        if (d2 < 0.0) return 0.0;
        double intv = pi2 / (d1 > d2 ? d1 : d2);
        double xnt = utx / intv;
        double xntm = 3.0 / std::sqrt(acc1);
        if (xnt > xntm * 1.5) {
            // an auxiliary integration with a convergence factor first
            if (!(xntm <= xlim)) {
                *ifault = 1;
                return -1.0;
            }
            int ntm = (int)std::floor(xntm + 0.5);
            double intv1 = utx / ntm;
            double x = pi2 / intv1;
            if (x > std::fabs(st.c)) {
                double tausq = 0.33 * acc1 / (1.1 * (cfe(st, st.c - x) + cfe(st, st.c + x)));
                if (!st.fail) {
                    acc1 = 0.67 * acc1;
                    integrate(st, ntm, intv1, tausq, false);
                    xlim -= xntm;
                    st.sigsq += tausq;
                    trace[2] += 1;
                    trace[1] += ntm + 1.0;
                    findu(st, &utx, 0.25 * acc1);
                    acc1 = 0.75 * acc1;
                    continue;
                }
            }
        }

        // main integration
        trace[3] = intv;
        if (!(xnt <= xlim)) { // also catches a NaN before it reaches the int conversion
            *ifault = 1;
            return -1.0;
        }
        int nt = (int)std::floor(xnt + 0.5);
        integrate(st, nt, intv, 0.0, true);
        trace[2] += 1;
        trace[1] += nt + 1.0;
        trace[0] = st.ersm;

        // round-off could be significant when acc / 10 no longer changes the error sum
        // (factors up to 8 allow for radix 8 or 16 arithmetic)
        double upe = st.ersm, x = upe + acc / 10.0;
        for (int j = 1; j <= 8; j *= 2)
            if (j * x == j * upe) *ifault = 2;
        return 0.5 - st.intl;
    }
}

void qfc(const double *lb1, const double *nc1, const int *n1, const int *r1, const double *sigma,
         const double *c1, const int *lim1, const double *acc, double *trace, int *ifault,
         double *res)
{
    // r = 0 (only the normal term) still gets a valid order array
    std::unique_ptr<int[]> th(new (std::nothrow) int[*r1 > 0 ? *r1 : 1]);
    qfc(lb1, nc1, n1, r1, sigma, c1, lim1, acc, trace, ifault, res, th.get());
}

void qfc(const double *lb1, const double *nc1, const int *n1, const int *r1, const double *sigma,
         const double *c1, const int *lim1, const double *acc, double *trace, int *ifault,
         double *res, int *order)
{
    QfcState st{};
    st.r = *r1;
    st.lim = *lim1;
    st.c = *c1;
    st.n = n1;
    st.lb = lb1;
    st.nc = nc1;
    st.ndtsrt = true;
    st.fail = false;
    for (int j = 0; j < 7; j++) trace[j] = 0.0;
    *ifault = 0;
    double qfval = -1.0;

    st.th = order;
    if (!order) {
        *ifault = 5;
    } else if (invalid_arguments(st, *sigma, *acc)) {
        *ifault = 3;
    } else {
        // mean, variance, largest and smallest coefficient; degrees of freedom and
        // non-centralities must not be negative
        st.sigsq = square(*sigma);
        double sd = st.sigsq;
        st.lmax = st.lmin = st.mean = 0.0;
        for (int j = 0; j < st.r && *ifault == 0; j++) {
            int nj = st.n[j];
            double lj = st.lb[j], ncj = st.nc[j];
            if (nj < 0 || ncj < 0.0) {
                *ifault = 3;
                break;
            }
            // 2.0 * nj: in int arithmetic a large n[j] would overflow
            sd += square(lj) * (2.0 * nj + 4.0 * ncj);
            st.mean += lj * (nj + ncj);
            if (st.lmax < lj)
                st.lmax = lj;
            else if (st.lmin > lj)
                st.lmin = lj;
        }
        if (*ifault == 0) {
            if (sd == 0.0 || std::isinf(st.c)) {
                // a point mass at 0, or c beyond every value Q can take
                qfval = st.c > 0.0 ? 1.0 : 0.0;
            } else if (st.lmin == 0.0 && st.lmax == 0.0 && *sigma == 0.0) {
                *ifault = 3;
            } else {
                try {
                    qfval = qfc_integrate(st, std::sqrt(sd), *acc, trace, ifault);
                } catch (const CallLimitReached &) {
                    *ifault = 4;
                    qfval = -1.0;
                }
            }
        }
    }
    trace[6] = st.count;
    *res = qfval;
}
