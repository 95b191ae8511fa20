// Rectangle probabilities of the multivariate normal distribution.
#pragma once

// Genz (1992), subregion-adaptive integration of multivariate normal probabilities.
//
// mymvn returns P(lower_i <= X_i <= upper_i, i = 1..n) for X ~ N(mu, Sigma).
// Inputs:  maxpts        most integrand evaluations the adaptive cubature may spend
//          abseps        required absolute accuracy
//          n             dimension, 1..20
//          lower, upper  limits, elements 1..n (element 0 is not read)
//          infin         limit code per variable, elements 1..n: < 0 both limits infinite,
//                        0 (-inf, upper], 1 [lower, +inf), 2 [lower, upper]
//          mu            means, elements 1..n
//          Sigma         covariance, [1..n][1..n]; only the diagonal (which must be
//                        positive) and the lower triangle are read
// Outputs: error         estimated absolute error
//          inform        0 accuracy reached; 1 maxpts too small to reach it (the best
//                        estimate is returned; when maxpts cannot pay for one application of
//                        the cubature rule there is none, and the result is 0 with error 1);
//                        2 n outside 1..20 (result 0, error 1)
// Return:  the probability.
// Never prints and never stops the run; all working storage is fixed and lives in the call.
double mymvn(int maxpts, double abseps, int n, const double *lower, const double *upper,
             const int *infin, const double *mu, const double *const *Sigma, double *error,
             int *inform);

// The same probability for a standardized problem, every argument passed by address.
// Inputs:  n                      dimension, 1..20
//          lower, upper, infin    limits and codes of variable k at index k - 1
//          correl                 strict lower triangle of the correlation matrix, row by
//                                 row: (2,1), (3,1), (3,2), (4,1), ...
//          maxpts, abseps, releps budget of integrand evaluations and the required accuracy
//                                 max(abseps, releps |value|)
// Outputs: error, value, inform   as for mymvn
void sadmvn_(const int *n, const double *lower, const double *upper, const int *infin,
             const double *correl, const int *maxpts, const double *abseps, const double *releps,
             double *error, double *value, int *inform);
