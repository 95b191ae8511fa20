// Box probabilities of correlated normal variables by randomised lattice rules, for any
// dimension and for singular correlation matrices.
#pragma once

#include <cstdint>
#include <vector>

// Genz and Bretz (2002): separation of variables after a greedy ordering with a Cholesky factor,
// integrated by a quasi-Monte Carlo rule with random shifts that gives its own error estimate.
//
// Returns P(lower_i <= Z_i <= upper_i, i = 0..n-1) for Z ~ N(0, C) in n >= 1 dimensions.
// Inputs:  C[0..n*n-1]   correlation matrix, row-major; it may be singular: a variable whose
//                        variance given the variables before it is at most RANK_TOL is a
//                        linear function of them and only bounds them (the problem is
//                        integrated on the r independent directions of the factor)
//          lower, upper  limits of each variable, -inf and +inf allowed
//          abseps        absolute accuracy asked for
//          max_points    most integrand evaluations to spend
//          seed          seed of the random shifts (the same seed gives the same result)
// Outputs: error         estimated absolute error: 3 standard errors over the random shifts
//          inform        0 accuracy reached; 1 max_points spent first (best estimate returned)
// Return:  the probability. The variables are ordered so that the least likely interval comes
//          first, whose probability is then exact: a small box keeps its relative accuracy.
// Never prints; allocates its working arrays once per call.
double mvn_box_lattice(int n, const double *C, const double *lower, const double *upper, double abseps,
                       int64_t max_points, uint64_t seed, double *error, int *inform);

// The number of independent directions of the correlation matrix C (n x n, row-major): the
// steps of a Cholesky factorization with diagonal pivoting whose remaining variance exceeds
// RANK_TOL.
int correlation_rank(int n, const double *C);
// The same with the caller's scratch A and left, so that a repeated call allocates nothing.
int correlation_rank(int n, const double *C, std::vector<double> &A, std::vector<int> &left);

constexpr double RANK_TOL = 1e-10;
