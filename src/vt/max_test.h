// Maximum test over correlated score statistics and its multivariate normal p-value.
#pragma once

#include <vector>

#include "numeric/matrix.h"

// Scratch of max_test, kept by a caller that computes many p-values: a problem no larger than
// an earlier one allocates nothing (but on the lattice rules).
struct MaxTestWork {
    std::vector<int> valid, kept, left;
    DMat Sigma;  // [1..n][1..n], n the largest so far
    std::vector<double> C, A;
    // The terms of the tail (see max_test.cpp), 1-based.
    std::vector<double> lower, upper, mu, value, error;
    std::vector<int> infin;
    std::vector<char> done;
};

// P(max_i |Z_i| >= wstat_max) for Z ~ N(0, Sigma), Sigma a correlation matrix [1..N_WT][1..N_WT] (1-based, as the integrator reads it); *inform: 0 fine, else the last stage (1, 2, 3) whose accuracy was missed.
double mvn_pvalue(int N_WT, double wstat_max, const double *const *Sigma, int *inform);
// The same p-value, stages and inform from the lattice rules (numeric/mvn_lattice.h), for any
// n >= 1 and a correlation matrix C (n x n, row-major) that may be singular.
double mvn_pvalue_lattice(int n, double wstat_max, const double *C, int *inform);
// Method 1 of the dispatcher (maximum test): n_thresh statistics U[0..n-1] with covariance V[0..n-1][0..n-1] (0-based); writes T (largest |U_i|/sqrt(V_ii) over valid statistics), pvalue (PVALUE_NO_STATISTIC when none valid) and inform.
// Statistics with correlation +1 or -1 to an earlier one are dropped; the rest go to mvn_pvalue when
// their correlation matrix is regular and of at most 19 dimensions, else to the lattice rules
// (mvn_lattice.h) in the same three stages.
void max_test(int n_thresh, const double *U, const double *const *V, double *T, double *pvalue, int *inform);
void max_test(int n_thresh, const double *U, const double *const *V, double *T, double *pvalue, int *inform,
              MaxTestWork &work);
