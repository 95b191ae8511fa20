// The saddlepoint equation of a logistic score statistic, inside the saddlepoint library: the
// terms of its cumulant generating function K and the root of K'(t) = u, on which the tails of
// spa.h are built. See spa.h for K.
#pragma once

#include <cmath>

namespace saddle {

// K(t), K'(t) and K''(t).
struct SpaCumulants {
    double K = 0.0, K1 = 0.0, K2 = 0.0;
};

// The non-carriers' part of K by its cumulants to the fourth order, sum_i g_i^k kappa_k(mu_i)
// for k = 2, 3, 4 over those subjects; all 0 when every subject enters K term by term.
struct Series {
    double c2 = 0.0, c3 = 0.0, c4 = 0.0;
    bool empty() const { return c2 == 0.0 && c3 == 0.0 && c4 == 0.0; }
};

// Terms of K: values g (N), probabilities mu (N) and, where n is not null, how many subjects
// share each pair (subjects of one group with one value of the variable).
struct TermSet {
    long N;
    const double *g, *mu, *n = nullptr;
};

// K(t), K'(t) and K''(t) of the terms and the series at t.
SpaCumulants cumulants(const TermSet &x, const Series &s, double t);

// The saddlepoint: the t with K'(t) = u, by Newton steps kept inside a bracket that shrinks
// with every step (bisection when a step would leave it), until the bracket is a few units in
// the last place of t, or a Newton step is at most 1e-9 of t (which leaves the next one at full
// precision). The search starts from t0 when it is a number of the sign of u, else from the
// normal approximation's root u / K''(0). NaN when u lies outside the open range of U, or
// (with a series, whose K' need not rise everywhere) when K'' is not positive on the way.
double root(const TermSet &x, const Series &s, double u, double t0 = std::nan(""));

} // namespace saddle
