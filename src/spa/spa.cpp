// Saddlepoint approximation of a logistic score statistic, with the tail in the form of
// Barndorff-Nielsen (1986): the normal tail at r* = w + log(v / w) / w.
#include "spa.h"
#include "saddle.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include <gsl/gsl_cdf.h>

// The equation's own helpers live beside the two functions saddle.h declares.
namespace saddle {

// The terms of subject i at a = g_i t, with e = e^a - 1 or e^-a - 1 taken by expm1 on the side
// that cannot overflow. p_i(t) = mu e^a / (1 - mu + mu e^a) is the tilted probability:
//   log(1 - mu + mu e^a),  p_i - mu,  p_i (1 - p_i).
struct Terms {
    double log_mgf, shift, var;
};

inline Terms terms(double a, double mu)
{
    const double w = mu * (1.0 - mu);
    if (a <= 0.0) {
        const double e = std::expm1(a);        // e^a - 1, in (-1, 0]
        const double den = 1.0 + mu * e;        // 1 - mu + mu e^a
        return {std::log1p(mu * e), w * e / den, w * (1.0 + e) / (den * den)};
    }
    const double e = std::expm1(-a);           // e^-a - 1, in (-1, 0)
    const double den = 1.0 + (1.0 - mu) * e;    // mu + (1 - mu) e^-a
    return {a + std::log1p((1.0 - mu) * e), -w * e / den, w * (1.0 + e) / (den * den)};
}

template <bool Counted>
SpaCumulants cumulants_of(const TermSet &x, const Series &s, double t)
{
    SpaCumulants c;
    for (long i = 0; i < x.N; i++) {
        const double g = x.g[i];
        if (g == 0.0) continue;
        const Terms e = terms(g * t, x.mu[i]);
        if constexpr (Counted) {
            c.K += x.n[i] * (e.log_mgf - t * g * x.mu[i]);
            c.K1 += x.n[i] * (g * e.shift);
            c.K2 += x.n[i] * (g * g * e.var);
        } else {
            c.K += e.log_mgf - t * g * x.mu[i];
            c.K1 += g * e.shift;
            c.K2 += g * g * e.var;
        }
    }
    c.K += t * t * (s.c2 / 2 + t * (s.c3 / 6 + t * s.c4 / 24));
    c.K1 += t * (s.c2 + t * (s.c3 / 2 + t * s.c4 / 6));
    c.K2 += s.c2 + t * (s.c3 + t * s.c4 / 2);
    return c;
}

SpaCumulants cumulants(const TermSet &x, const Series &s, double t)
{
    return x.n ? cumulants_of<true>(x, s, t) : cumulants_of<false>(x, s, t);
}

// K'(t) and K''(t) without the logarithms K needs.
template <bool Counted>
void slope_of(const TermSet &x, const Series &s, double t, double &K1, double &K2)
{
    double k1 = 0.0, k2 = 0.0;
    for (long i = 0; i < x.N; i++) {
        const double g = x.g[i];
        if (g == 0.0) continue;
        const Terms e = terms(g * t, x.mu[i]);
        if constexpr (Counted) {
            k1 += x.n[i] * (g * e.shift);
            k2 += x.n[i] * (g * g * e.var);
        } else {
            k1 += g * e.shift;
            k2 += g * g * e.var;
        }
    }
    K1 = k1 + t * (s.c2 + t * (s.c3 / 2 + t * s.c4 / 6));
    K2 = k2 + s.c2 + t * (s.c3 + t * s.c4 / 2);
}

inline void slope(const TermSet &x, const Series &s, double t, double &K1, double &K2)
{
    if (x.n)
        slope_of<true>(x, s, t, K1, K2);
    else
        slope_of<false>(x, s, t, K1, K2);
}

// The range of U: sum over g_i < 0 of g_i (1 - mu_i) + sum over g_i > 0 of -g_i mu_i and the
// mirror sum, where every Y_i takes the value that lowers (raises) the sum.
void range(const TermSet &x, double &lo, double &hi)
{
    lo = hi = 0.0;
    for (long i = 0; i < x.N; i++) {
        const double g = x.n ? x.n[i] * x.g[i] : x.g[i];
        if (g > 0.0) {
            lo -= g * x.mu[i];
            hi += g * (1.0 - x.mu[i]);
        } else if (g < 0.0) {
            lo += g * (1.0 - x.mu[i]);
            hi -= g * x.mu[i];
        }
    }
}

// Probability of the end of the range: every Y_i at the value that pushes U up (or down).
double end_probability(const TermSet &x, bool upper)
{
    double logp = 0.0;
    for (long i = 0; i < x.N; i++) {
        if (x.g[i] == 0.0) continue;
        const bool case_needed = (x.g[i] > 0.0) == upper;
        const double l = std::log(case_needed ? x.mu[i] : 1.0 - x.mu[i]);
        logp += x.n ? x.n[i] * l : l;
    }
    return std::exp(logp);
}

double normal_upper(double x) { return 0.5 * std::erfc(x / std::sqrt(2.0)); }

// The root of K'(t) = u, from t0 when it is a number of the sign of u (else from the normal
// approximation's root u / K''(0)); NaN when u lies outside U's range, or (with a series, whose
// K' need not rise everywhere) when K'' is not positive on the way.
double root(const TermSet &x, const Series &s, double u, double t0)
{
    if (s.empty()) {
        double lo_u, hi_u;
        range(x, lo_u, hi_u);
        if (!(u > lo_u && u < hi_u)) return std::nan("");
    }
    if (u == 0.0) return 0.0;

    // Bracket [lo, hi] with K'(lo) < u < K'(hi); K' rises with t, from 0 outwards by doubling.
    double K1, K2;
    double t = t0;
    if (!(t * u > 0.0)) {
        slope(x, s, 0.0, K1, K2);
        t = u / K2;
    }
    double lo = u > 0.0 ? 0.0 : -std::numeric_limits<double>::infinity();
    double hi = u > 0.0 ? std::numeric_limits<double>::infinity() : 0.0;
    for (int it = 0; it < 2000; it++) {
        slope(x, s, t, K1, K2);
        if (!(K2 > 0.0) || !std::isfinite(t)) return std::nan("");
        const double f = K1 - u;
        if (f == 0.0) return t;
        if (f < 0.0)
            lo = t;
        else
            hi = t;
        double next = t - f / K2;
        const bool newton = next > lo && next < hi;
        if (!newton) {
            // Outside the bracket: bisect, or double outwards while one side is still open.
            if (std::isinf(hi))
                next = t > 0.0 ? 2.0 * t : 1.0;
            else if (std::isinf(lo))
                next = t < 0.0 ? 2.0 * t : -1.0;
            else
                next = 0.5 * (lo + hi);
        }
        // A Newton step of 1e-9 of t leaves next within about |K3 t / K2| 1e-18 of the root (K3
        // the third derivative), and |K3 / K2| is at most max |g|, a Bernoulli's third cumulant
        // being at most its variance: full precision, one pass sooner than a step of a few units
        // in the last place.
        const double scale = std::fmax(std::fabs(t), std::fabs(next));
        if (std::fabs(next - t) <= (newton ? 1e-9 : 4.0 * std::numeric_limits<double>::epsilon()) * scale ||
            (std::isfinite(lo) && std::isfinite(hi) &&
             hi - lo <= 4.0 * std::numeric_limits<double>::epsilon() * std::fmax(std::fabs(lo), std::fabs(hi))))
            return next;
        t = next;
    }
    return std::nan("");
}

// The tail at u from its root t and the cumulants there; w and v carry the sign of t (that of
// u), and in both tails the formula reads alike in |w| and |v|.
double tail_at(double u, double t, const SpaCumulants &c)
{
    const double w = std::sqrt(std::fmax(2.0 * (t * u - c.K), 0.0));
    const double v = std::fabs(t) * std::sqrt(c.K2);
    return normal_upper(w + std::log(v / w) / w);
}

// spa_tail with the root sought from t0.
double full_tail(const TermSet &x, double u, double t0)
{
    const double t = root(x, Series{}, u, t0);
    if (std::isnan(t)) {
        double lo_u, hi_u;
        range(x, lo_u, hi_u);
        if (u > 0.0) return u > hi_u ? 0.0 : end_probability(x, true);
        return u < lo_u ? 0.0 : end_probability(x, false);
    }
    return tail_at(u, t, cumulants(x, Series{}, t));
}

} // namespace saddle

using namespace saddle;

double spa_tail(long N, const double *g, const double *mu, double u)
{
    return full_tail(TermSet{N, g, mu}, u, std::nan(""));
}

double spa_pvalue(long N, const double *g, const double *mu, double u, double V, double normal_p)
{
    if (!(V > 0.0) || !(std::fabs(u) / std::sqrt(V) > SPA_Z_CUTOFF)) return normal_p;
    const double a = std::fabs(u);
    return std::fmin(spa_tail(N, g, mu, a) + spa_tail(N, g, mu, -a), 1.0);
}

void spa_adjust(long N, long D, const double *S, const double *const *z, const double *const *Iz,
                const double *SZ, double *b, double *g)
{
    for (long d = 0; d < D; d++) {
        double s = 0.0;
        for (long k = 0; k < D; k++) s += Iz[d][k] * SZ[k];
        b[d] = s;
    }
    for (long i = 0; i < N; i++) {
        double s = 0.0;
        for (long d = 0; d < D; d++) s += z[i][d] * b[d];
        g[i] = S[i] - s;
    }
}

namespace {

// One non-carrier (or n of them alike) at adjusted value x and probability m, into the series
// and the sums its bound takes.
struct SeriesSums {
    Series series;
    double S5 = 0.0, gmax = 0.0;  // sum of |x|^5 mu (1 - mu) and max |x| over the series' subjects

    void add(double x, double m)
    {
        const double x2 = x * x, w = m * (1.0 - m);
        series.c2 += x2 * w;
        series.c3 += x2 * x * w * (1.0 - 2.0 * m);
        series.c4 += x2 * x2 * w * (1.0 - 6.0 * w);
        S5 += x2 * x2 * std::fabs(x) * w;
        gmax = std::fmax(gmax, std::fabs(x));
    }
    void add(double x, double m, double n)
    {
        const double x2 = x * x, w = m * (1.0 - m);
        series.c2 += n * (x2 * w);
        series.c3 += n * (x2 * x * w * (1.0 - 2.0 * m));
        series.c4 += n * (x2 * x2 * w * (1.0 - 6.0 * w));
        S5 += n * (x2 * x2 * std::fabs(x) * w);
        gmax = std::fmax(gmax, std::fabs(x));
    }
};

// Both tails at |U| = a from the carriers' terms and the others' series. The series leaves out
// the fifth order and beyond: with A = |t| max |g| and the tilted variances at most
// e^A mu (1 - mu), that costs K at most e^A |t|^5 S5 / 120 and K'' at most e^A |t|^3 S5 / 6,
// so a tail's log moves by at most about B = |dK| + |dK''| / (2 K''). The p-value stands when
// B <= 1 in each tail and the tails' errors, tail (e^B - 1), add up to at most 4e-5 of their
// sum; otherwise NaN, with the roots found in t for the term-by-term computation. The roots
// start from the normal approximation's, u / V (V = K''(0)).
double series_pvalue(const TermSet &carriers, const SeriesSums &sums, double a, double V, double t[2])
{
    double p = 0.0, error = 0.0;
    bool close = true;
    for (int k = 0; k < 2; k++) {
        const double u = k == 0 ? a : -a;
        t[k] = root(carriers, sums.series, u, u / V);
        if (std::isnan(t[k])) {
            close = false;
            continue;
        }
        const SpaCumulants c = cumulants(carriers, sums.series, t[k]);
        const double at = std::fabs(t[k]), e = std::exp(at * sums.gmax) * sums.S5 * at * at * at;
        const double B = e * at * at / 120 + e / (12 * c.K2);
        close = close && B <= 1.0;
        const double tail = tail_at(u, t[k], c);
        p += tail;
        error += tail * std::expm1(B);
    }
    if (close && error <= 4e-5 * p) return std::fmin(p, 1.0);
    return std::nan("");
}

// The grouped form of spa_score_pvalue, for a variable of at most SPA_GROUP_LEVELS nonzero
// values: carriers and non-carriers counted by group and value, each count one term. Returns
// NaN when the variable has more values. Scratch: w (spa_group_scratch(n) doubles).
double grouped_pvalue(long N, long D, const double *S, const double *const *z, const double *mu,
                      const SpaGroupView &groups, const double *b, double a, double V, double *w)
{
    constexpr int L = SPA_GROUP_LEVELS + 1;  // value 0, then the nonzero values in order of appearance
    const long n = groups.n;
    double *count = w, *adj = count + L * n, *gk = adj + n, *muk = gk + L * n, *nk = muk + L * n;
    double level[L] = {0.0};
    int levels = 1;
    std::fill(count, count + L * n, 0.0);
    for (long i = 0; i < N; i++) {
        int l = 0;
        if (S[i] != 0.0) {
            l = 1;
            while (l < levels && level[l] != S[i]) l++;
            if (l == levels) {
                if (levels == L) return std::nan("");
                level[levels++] = S[i];
            }
        }
        count[L * groups.of[i] + l] += 1.0;
    }
    // The adjustment of a group, as that of each of its subjects.
    for (long c = 0; c < n; c++) {
        const double *zi = z[groups.first[c]];
        double x = 0.0;
        for (long d = 0; d < D; d++) x += zi[d] * b[d];
        adj[c] = x;
    }
    long nc = 0;
    SeriesSums sums;
    for (long c = 0; c < n; c++) {
        const double m = mu[groups.first[c]];
        for (int l = 1; l < levels; l++) {
            if (count[L * c + l] == 0.0) continue;
            gk[nc] = level[l] - adj[c], muk[nc] = m, nk[nc++] = count[L * c + l];
        }
        if (count[L * c] > 0.0) sums.add(-adj[c], m, count[L * c]);
    }
    double t[2];
    const double p = series_pvalue(TermSet{nc, gk, muk, nk}, sums, a, V, t);
    if (!std::isnan(p)) return p;
    // Term by term: the non-carriers join as one term per group.
    long all = nc;
    for (long c = 0; c < n; c++)
        if (count[L * c] > 0.0) gk[all] = -adj[c], muk[all] = mu[groups.first[c]], nk[all++] = count[L * c];
    const TermSet x{all, gk, muk, nk};
    return std::fmin(full_tail(x, a, t[0]) + full_tail(x, -a, t[1]), 1.0);
}

} // namespace

double spa_score_pvalue(long N, long D, const double *S, const double *const *z, const double *const *Iz,
                        const double *SZ, const double *mu, double U, double V, double normal_p, double *b,
                        double *g, const SpaGroupView &groups)
{
    if (!(normal_p <= 1.0) || !(V > 0.0) || !(std::fabs(U) / std::sqrt(V) > SPA_Z_CUTOFF)) return normal_p;
    for (long d = 0; d < D; d++) {
        double x = 0.0;
        for (long k = 0; k < D; k++) x += Iz[d][k] * SZ[k];
        b[d] = x;
    }
    const double a = std::fabs(U);
    if (groups.n > 0) {
        const double p = grouped_pvalue(N, D, S, z, mu, groups, b, a, V, g + 2 * N);
        if (!std::isnan(p)) return p;
    }
    // Carriers (S != 0) enter K term by term, packed at the head of g with their mu in g + N;
    // the others, whose adjusted values are small, by the cumulant series of their part.
    double *gc = g, *muc = g + N;
    long nc = 0;
    SeriesSums sums;
    for (long i = 0; i < N; i++) {
        double adj = 0.0;
        for (long d = 0; d < D; d++) adj += z[i][d] * b[d];
        if (S[i] != 0.0) {
            gc[nc] = S[i] - adj;
            muc[nc++] = mu[i];
            continue;
        }
        sums.add(-adj, mu[i]);
    }
    double t[2];
    const double p = series_pvalue(TermSet{nc, gc, muc}, sums, a, V, t);
    if (!std::isnan(p)) return p;
    // Term by term, from the series' roots, which lie close.
    spa_adjust(N, D, S, z, Iz, SZ, b, g);
    const TermSet x{N, g, mu};
    return std::fmin(full_tail(x, a, t[0]) + full_tail(x, -a, t[1]), 1.0);
}

double spa_variance_ratio(double U, double V, double p_spa)
{
    if (!(V > 0.0) || !(p_spa > 0.0) || !(p_spa < 1.0)) return 1.0;
    const double q = gsl_cdf_chisq_Qinv(p_spa, 1.0);
    if (!(q > 0.0)) return 1.0;
    return std::fmax(U * U / (q * V), 1.0);
}

void spa_scale_covariance(int K, const double *ratio, double **cov)
{
    for (int i = 0; i < K; i++)
        for (int j = 0; j < K; j++) cov[i][j] *= std::sqrt(ratio[i] * ratio[j]);
}
