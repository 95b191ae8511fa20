// Box probabilities of correlated normal variables: separation of variables on a greedily
// ordered Cholesky factor (Genz 1992), integrated by randomly shifted Kronecker lattice rules
// with the baker's transformation (Genz and Bretz 2002).
//
// With Z = L xi, xi ~ N(0, I_r), L lower trapezoidal (n x r), the box a_i <= Z_i <= b_i becomes a
// sequence of intervals for xi_1, xi_2, ...: the interval of xi_k given xi_1 .. xi_{k-1} is the
// intersection of the bounds of the rows whose last nonzero coefficient is in column k (its
// pivot row and the rows that depend on the first k directions only). Drawing xi_k inside its
// interval by the inverse distribution function of a uniform w_k turns the box probability into
// the integral over [0,1]^(r-1) of the product of the interval probabilities.
#include "mvn_lattice.h"

#include <gsl/gsl_cdf.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr int SHIFTS = 12;          // random shifts; the error is 3 standard errors over them
constexpr int64_t FIRST_POINTS = 127; // points per shift of the first rule; doubled after
constexpr double COEF_TOL = 1e-9;   // a factor entry below this is a rounding remainder

double Phi(double x)
{
    return 0.5 * std::erfc(-x * M_SQRT1_2);
}

// The problem after ordering: r directions; rows[] lists, group after group, the constraint rows
// of column k (their coefficients in L, row-major n x n); start[k] .. start[k+1] is group k.
struct Factor {
    int n = 0, r = 0;
    std::vector<double> lo, up; // limits of the rows, in their new order
    std::vector<double> L;
    std::vector<int> rows, start;
};

// Greedy ordering: at each step the variable with the smallest probability of its interval given
// the expected values of the earlier ones, among those with conditional variance above RANK_TOL.
void factorize(int n, const double *C, const double *lower, const double *upper, Factor &f)
{
    std::vector<double> A(C, C + (size_t)n * n), y(n, 0.0);
    f.n = n;
    f.lo.assign(lower, lower + n);
    f.up.assign(upper, upper + n);
    f.L.assign((size_t)n * n, 0.0);
    auto L = [&](int i, int j) -> double & { return f.L[(size_t)i * n + j]; };
    int r = 0;
    for (int k = 0; k < n; k++) {
        int best = -1;
        double bestp = 2, bests = 0, besta = 0, bestb = 0;
        for (int i = k; i < n; i++) {
            double v = A[(size_t)i * n + i], m = 0;
            for (int j = 0; j < k; j++) v -= L(i, j) * L(i, j), m += L(i, j) * y[j];
            if (!(v > RANK_TOL)) continue;
            double s = std::sqrt(v), a = (f.lo[i] - m) / s, b = (f.up[i] - m) / s;
            double p = a > 0 ? Phi(-a) - Phi(-b) : Phi(b) - Phi(a);
            if (p <= bestp) best = i, bestp = p, bests = s, besta = a, bestb = b;
        }
        if (best < 0) break;
        if (best != k) {
            for (int j = 0; j < n; j++) std::swap(A[(size_t)k * n + j], A[(size_t)best * n + j]);
            for (int j = 0; j < n; j++) std::swap(A[(size_t)j * n + k], A[(size_t)j * n + best]);
            for (int j = 0; j < k; j++) std::swap(L(k, j), L(best, j));
            std::swap(f.lo[k], f.lo[best]);
            std::swap(f.up[k], f.up[best]);
        }
        L(k, k) = bests;
        for (int i = k + 1; i < n; i++) {
            double v = A[(size_t)i * n + k];
            for (int j = 0; j < k; j++) v -= L(i, j) * L(k, j);
            L(i, k) = v / bests;
        }
        // expected value of a standard normal truncated to [a, b]
        double da = std::exp(-0.5 * besta * besta), db = std::exp(-0.5 * bestb * bestb);
        if (bestp > 1e-300) y[k] = (da - db) / std::sqrt(2 * M_PI) / bestp;
        else y[k] = std::isfinite(besta) ? (std::isfinite(bestb) ? 0.5 * (besta + bestb) : besta) : bestb;
        r = k + 1;
    }
    f.r = r;
    std::vector<int> group(n);
    for (int i = 0; i < n; i++) {
        if (i < r) {
            group[i] = i;
            continue;
        }
        int g = 0;
        for (int j = 0; j < r; j++)
            if (std::fabs(L(i, j)) > COEF_TOL) g = j;
        group[i] = g;
        for (int j = g + 1; j < n; j++) L(i, j) = 0;
    }
    f.start.assign(r + 1, 0);
    for (int i = 0; i < n; i++) f.start[group[i] + 1]++;
    for (int k = 0; k < r; k++) f.start[k + 1] += f.start[k];
    f.rows.assign(n, 0);
    std::vector<int> fill(f.start.begin(), f.start.end() - 1);
    for (int i = 0; i < n; i++) f.rows[fill[group[i]]++] = i;
}

// The box probability at the point w of [0,1]^(r-1); y is scratch of r values.
double integrand(const Factor &f, const double *w, double *y)
{
    double box = 1;
    for (int k = 0; k < f.r; k++) {
        double lo = -std::numeric_limits<double>::infinity(), hi = -lo;
        for (int g = f.start[k]; g < f.start[k + 1]; g++) {
            const double *row = &f.L[(size_t)f.rows[g] * f.n];
            double m = 0;
            for (int j = 0; j < k; j++) m += row[j] * y[j];
            const int i = f.rows[g];
            double c = row[k], l = (f.lo[i] - m) / c, u = (f.up[i] - m) / c;
            if (c < 0) std::swap(l, u);
            lo = std::max(lo, l);
            hi = std::min(hi, u);
        }
        if (!(hi > lo)) return 0.0;
        // the interval's probability from the side that keeps it exact
        const double plo = Phi(lo);
        const double prob = lo > 0 ? Phi(-lo) - Phi(-hi) : Phi(hi) - plo;
        if (!(prob > 0)) return 0.0;
        box *= prob;
        if (k + 1 < f.r) {
            const double u = w[k] * prob;
            y[k] = lo > 0 ? gsl_cdf_ugaussian_Qinv(Phi(-lo) - u) : gsl_cdf_ugaussian_Pinv(plo + u);
            if (!std::isfinite(y[k])) y[k] = y[k] > 0 ? std::fmin(hi, 40.0) : std::fmax(lo, -40.0);
            y[k] = std::clamp(y[k], lo, hi);
        }
    }
    return box;
}

uint64_t splitmix64(uint64_t &x)
{
    uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Fractional parts of the square roots of the first d primes: the Kronecker generator.
std::vector<double> generator(int d)
{
    std::vector<double> alpha;
    for (int p = 2; (int)alpha.size() < d; p++) {
        bool prime = true;
        for (int q = 2; q * q <= p && prime; q++) prime = p % q != 0;
        if (prime) {
            double s = std::sqrt((double)p);
            alpha.push_back(s - std::floor(s));
        }
    }
    return alpha;
}

} // namespace

int correlation_rank(int n, const double *C)
{
    std::vector<double> A;
    std::vector<int> left;
    return correlation_rank(n, C, A, left);
}

int correlation_rank(int n, const double *C, std::vector<double> &A, std::vector<int> &left)
{
    A.assign(C, C + (size_t)n * n);
    left.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; i++) left[i] = i;
    int r = 0;
    for (int k = 0; k < n; k++) {
        int best = -1;
        double bestv = RANK_TOL;
        for (int i : left)
            if (A[(size_t)i * n + i] > bestv) best = i, bestv = A[(size_t)i * n + i];
        if (best < 0) break;
        left.erase(std::find(left.begin(), left.end(), best));
        // Schur complement of the pivot
        for (int i : left)
            for (int j : left)
                A[(size_t)i * n + j] -= A[(size_t)i * n + best] * A[(size_t)best * n + j] / bestv;
        r++;
    }
    return r;
}

double mvn_box_lattice(int n, const double *C, const double *lower, const double *upper, double abseps,
                       int64_t max_points, uint64_t seed, double *error, int *inform)
{
    Factor f;
    factorize(n, C, lower, upper, f);
    const int dims = f.r - 1;
    std::vector<double> y(f.r), w(std::max(dims, 1)), x(std::max(dims, 1)), shift(std::max(dims, 1));
    *inform = 0;
    if (dims == 0) {
        *error = 0;
        return integrand(f, w.data(), y.data());
    }
    const std::vector<double> alpha = generator(dims);
    int64_t points = FIRST_POINTS, spent = 0;
    double value = 0;
    for (;;) {
        double est[SHIFTS];
        for (int s = 0; s < SHIFTS; s++) {
            for (int k = 0; k < dims; k++) x[k] = (double)(splitmix64(seed) >> 11) * 0x1.0p-53;
            double sum = 0;
            for (int64_t j = 0; j < points; j++) {
                for (int k = 0; k < dims; k++) {
                    x[k] += alpha[k];
                    if (x[k] >= 1) x[k] -= 1;
                    w[k] = 1 - std::fabs(2 * x[k] - 1); // baker's transformation
                }
                sum += integrand(f, w.data(), y.data());
            }
            est[s] = sum / (double)points;
        }
        spent += SHIFTS * points;
        double mean = 0, var = 0;
        for (double e : est) mean += e / SHIFTS;
        for (double e : est) var += (e - mean) * (e - mean);
        value = mean;
        *error = 3 * std::sqrt(var / (SHIFTS * (SHIFTS - 1.0)));
        if (*error <= abseps) break;
        if (spent + 2 * SHIFTS * points > max_points) {
            *inform = 1;
            break;
        }
        points *= 2;
    }
    return value;
}
