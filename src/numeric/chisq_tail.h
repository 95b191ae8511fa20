// Far upper tail of a positive mixture of one-degree chi-squares, to relative accuracy.
#pragma once

// Numerical inversion of the moment-generating function on a contour through its saddle point
// (the Bromwich integral on a parabola, trapezoidal rule; Helstrom 1983, Weideman and Trefethen
// 2007).
//
// Returns P(Q > q) for Q = sum_j lambda[j] X_j, X_j independent chi-square with one degree of
// freedom. Unlike an absolute-error method it keeps its relative accuracy however small the
// tail, down to the smallest positive double.
// Inputs:  lambda[0..r-1]  coefficients, each > 0; r >= 1
//          q               the point, above the mean sum_j lambda[j]
// Outputs: rel_error       estimated relative error of the result (the difference between the
//                          rule and the rule of twice its step); at most about 1e-10 when all
//                          went well
// Return:  the tail probability; NaN when the arguments are outside the domain above.
// Never prints; allocates nothing.
double chisq_mixture_tail(const double *lambda, int r, double q, double *rel_error);

// The saddle point's distance Delta = b1 - c to the first branch point b1 = 1 / (2 lambda_max)
// of the same mixture: the root of sum_j 1 / (2 Delta_j) = q, Delta_j = (b_j - b1) + Delta,
// by Newton's method. For any q > 0 (below the mean, c < 0). Allocates nothing.
double chisq_saddle_distance(const double *lambda, int r, double q, double b1);
