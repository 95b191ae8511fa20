// Cauchy combination of p-values (Liu and Xie, JASA 2020): valid under any dependence
// between the tests for small p-values. Plain arrays in; nothing here prints or stops.
#pragma once

// The combined p-value of n p-values p[i] in [0, 1] with weights w[i] >= 0:
// T = sum w_i tan((0.5 - p_i) pi) / sum w_i, p = 0.5 - atan(T) / pi. A p-value below 1e-15
// enters as 1 / (p_i pi), where tan has lost its digits; a p-value of 1, whose tangent is
// infinite, enters as 1 - 1e-15; a p-value of 0 makes the result 0. A large T takes the tail
// as atan(1 / T) / pi, which keeps its digits. Entries of weight 0 are left out; PVALUE_NOT_COMPUTED (not
// computed) when none is left.
double cauchy_combine(int n, const double *p, const double *w);

// The pieces of the combination: the Cauchy variable tan((0.5 - p) pi) of a p-value in (0, 1]
// as the combination takes it, and the p-value of a combined T.
double cauchy_variable(double p);
double cauchy_tail(double T);

// ACAT-V over a gene's variants: each informative variant's (V[i][i] > 0) score test
// p-value, weighted by w_i^2 f_i (1 - f_i) with w_i the Beta(1, 25) density at its
// frequency f_i (weight_sq[i] = w_i^2).
// In:  n variants, scores U, covariance V (row pointers), frequencies maf, weight_sq.
// Out: pvalue_snp[i], each variant's two-sided p-value of U_i / sqrt(V_ii) (PVALUE_NOT_COMPUTED for one
//      without variance); returns the combined p-value, PVALUE_NOT_COMPUTED when no variant has weight.
double acat_v(int n, const double *U, const double *const *V, const double *maf, const double *weight_sq,
              double *pvalue_snp);

// ACAT-V of given per-variant p-values pvalue_snp (n) in place of the score tests' (a
// saddlepoint p-value, say), the variants and weights those of acat_v.
double acat_v_of(int n, const double *pvalue_snp, const double *const *V, const double *maf, const double *weight_sq);
