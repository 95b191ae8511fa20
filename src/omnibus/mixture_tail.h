// Upper tail of a mixture of one-degree chi-squares, accurate relative to its own size.
#pragma once

#include <memory>
#include <vector>

// Scratch kept by the caller between calls; it grows to the largest mixture.
struct MixtureWork {
    MixtureWork();
    ~MixtureWork();
    MixtureWork(const MixtureWork &) = delete;
    MixtureWork &operator=(const MixtureWork &) = delete;
    std::vector<int> h, order;  // order: Davies' order of the terms
    std::vector<double> delta, rest;
    struct Quad;
    std::unique_ptr<Quad> quad;  // the quadrature's workspace, made at its first use
};

// P(sum_j lambda[j] X_j > q) for r >= 1 positive coefficients and independent one-degree
// chi-squares X_j, to within about max(acc, rel x the tail), never finer than 1e-14. One term
// is the chi-square tail itself; rel 1 asks for acc alone. Otherwise Davies' method at accuracy acc, and again at rel of
// the tail when that is finer, so that small tails keep their digits; but when one coefficient is more
// than 20 times every other, whose slowly decaying characteristic function would take Davies
// millions of terms, the tail is the integral over that term's chi-square of the tail of
// the others (adaptive quadrature, Davies inside).
// *fault: the worst Davies fault code (0 for one term, 6 for a quadrature that missed its
// tolerance); the result is -1 when Davies computed nothing.
double mixture_upper_tail(int r, const double *lambda, double q, double acc, double rel, MixtureWork &work,
                          int *fault);

// The same without the contour integral below: Davies, the two-term density or the dominant
// term integrated out, for a caller that has tried mixture_tail_contour itself.
double mixture_tail_davies(int r, const double *lambda, double q, double acc, double rel, MixtureWork &work,
                           int *fault);

// P(sum_j lambda[j] X_j > q) for r >= 1 positive coefficients, q > 0, on either side of the
// mean, by the Bromwich integral of the moment-generating function on a parabola through the
// saddle point (trapezoidal rule; Weideman and Trefethen 2007). Below the mean the integral
// gives the lower tail, whose complement is returned.
// Out: *abs_error, an estimate of the result's absolute error (the difference between the rule
//      and the rule of twice its step, which bounds the rule's own error many times over).
// Returns -1 when the path is too close to the pole at 0 (q within about a part in 300 of the
//      mean) or the arguments are outside the domain; its cost does not depend on the accuracy
//      wanted, about 50 nodes of r complex logarithms each. Allocates nothing.
double mixture_tail_contour(const double *lambda, int r, double q, double *abs_error);
