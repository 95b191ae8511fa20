// Incomplete gamma function after Numerical Recipes (gammq, gser, gcf, gammln).
#include "gamma.h"

#include <cmath>

#include "error.h"

// Caps the loops of both gser and gcf; running out of terms stops the run.
static constexpr int ITMAX = 100;
static constexpr double GAMMA_TOL = 2.2204460492503e-16;
static constexpr double GAMMA_FLOOR = 1.00208e-292;

// These stops print one line on standard output and end the run without the stop message.
[[noreturn]] static void gamma_stop(const char *msg)
{
    kill_KOVRA({std::string(msg) + "\n", kovra::ErrorOut::console, false});
}

// Lanczos approximation of ln Gamma(xx) for xx > 0; the logarithm stays finite where Gamma itself
// would overflow.
double gammln(double xx)
{
    static const double cof[6] = {76.18009172947146,     -86.50532032941677,
                                  24.01409824083091,     -1.231739572450155,
                                  0.1208650973866179e-2, -0.5395239384953e-5};
    double x = xx, y = xx;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.000000000190015;
    for (int j = 0; j < 6; j++) ser += cof[j] / ++y;
    return -tmp + std::log(2.5066282746310005 * ser / x);
}

void gser(double *gamser, double a, double x, double *gln)
{
    *gln = gammln(a);
    // Zero is answered here because log(x) below would be minus infinity.
    if (x <= 0.0) {
        if (x < 0.0) gamma_stop("x less than 0 in routine gser");
        *gamser = 0.0;
        return;
    }
    double ap = a, del = 1.0 / a, sum = del;
    for (int n = 1; n <= ITMAX; n++) {
        ++ap;
        // Each term is the last times x / (a + n). For a = 1, x = 1 the terms 1, 1/2, 1/6, ... sum
        // to e - 1, and the factor exp(-1) makes the result about 0.632.
        del = del * x / ap;
        sum += del;
        if (std::fabs(del) < std::fabs(sum) * GAMMA_TOL) {
            *gamser = sum * std::exp(a * std::log(x) - x - (*gln));
            return;
        }
    }
    gamma_stop("a too large, ITMAX too small in routine gser");
}

void gcf(double *gammcf, double a, double x, double *gln)
{
    *gln = gammln(a);
    // Continued fraction by the modified Lentz method. gammq comes here only with x >= a + 1, so b
    // starts at 2 or more and 1 / b is finite.
    double b = x + 1.0 - a, c = 1.0 / GAMMA_FLOOR, d = 1.0 / b, h = d;
    for (int i = 1; i <= ITMAX; i++) {
        double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        // The floor keeps d, and c below, away from zero, since both are divided by.
        if (std::fabs(d) < GAMMA_FLOOR) d = GAMMA_FLOOR;
        d = 1.0 / d;
        c = b + an / c;
        if (std::fabs(c) < GAMMA_FLOOR) c = GAMMA_FLOOR;
        double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < GAMMA_TOL) {
            *gammcf = std::exp(a * std::log(x) - x - (*gln)) * h;
            return;
        }
    }
    gamma_stop("A too large, ITMAX too small");
}

double gammq(double a, double x)
{
    if (x < 0.0 || a <= 0.0) gamma_stop("Invalid arguments in routine gammp");
    double g, gln;
    // The series converges quickly below a + 1 and the fraction above it. gser yields the lower
    // part, hence the complement: a = 1, x = 1 gives 1 - 0.632 = 0.368.
    if (x < a + 1.0) {
        gser(&g, a, x, &gln);
        return 1.0 - g;
    }
    gcf(&g, a, x, &gln);
    return g;
}
