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
    std::vector<int> h;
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
