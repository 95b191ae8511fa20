// Distribution function of a linear combination of independent chi-square variables.
#pragma once

// Davies (1980), algorithm AS 155.
//
// Computes P(Q < c) for Q = sum_j lb[j] X_j + sigma Z, where X_j is chi-square with n[j]
// degrees of freedom and non-centrality nc[j] and Z is standard normal, by numerical
// inversion of the characteristic function. Every argument is passed by address.
//
// Inputs:  lb1, nc1, n1   arrays of r1 coefficients, non-centralities (>= 0) and degrees of
//                         freedom (>= 0); they are read, never copied or changed
//          r1             number of chi-square terms
//          sigma          coefficient of the normal term
//          c1             the point c
//          lim1           limit on integration terms and on calls of the error-bound routines
//          acc            maximum error of the result
// Outputs: trace[0..6]    absolute value sum, total integration terms, number of integrations,
//                         final integration interval, initial truncation point, standard
//                         deviation of the initial convergence factor, error-bound calls
//          ifault         0 success; 1 accuracy not reached within lim1 terms; 2 round-off
//                         possibly significant (result kept); 3 invalid parameters (negative
//                         n or nc, a value that is not finite, all coefficients and sigma 0,
//                         negative acc or r1); 4 more than lim1 error-bound calls; 5 no memory
//          res            P(Q < c), or -1 when no value was computed (faults 1, 3, 4, 5)
//
// Never prints, never stops the run; all working state lives in one call (or the caller's
// order array), so it is re-entrant.
void qfc(const double *lb1, const double *nc1, const int *n1, const int *r1, const double *sigma,
         const double *c1, const int *lim1, const double *acc, double *trace, int *ifault,
         double *res);
// The same with the caller's room for the order of the terms (max(r1, 1) values), so that
// a repeated call allocates nothing; a null `order` is fault 5.
void qfc(const double *lb1, const double *nc1, const int *n1, const int *r1, const double *sigma,
         const double *c1, const int *lim1, const double *acc, double *trace, int *ifault,
         double *res, int *order);
