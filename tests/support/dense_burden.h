// The dense burden step: a gene's genotypes as an N x K matrix, its burden scores as N-long
// rows. The carrier step of burden/burden.h is checked against it, bit for bit.
#pragma once

#include "burden/burden.h"

// Additive burden scores.
// In:     x[0..N-1][0..N_SNP-1] genotypes (-1 = missing); maf[0..N_SNP-1]; maf_flag = 1 when
//         maf is the in-sample frequency (the MB weight then uses a smoothed frequency).
// In/out: x: missing entries become twice the variant's in-sample frequency.
// Out:    q[j] = 1 - in-sample frequency of variant j; S[0..2][0..N-1] = T1, T5, MB scores;
//         *flag = 1 when no variant qualifies (then S is left unchanged). *flag is never
//         cleared here. A T1 or T5 row whose variants carry fewer than MAC_LB alleles is 0.
void getS(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB, const double *maf,
          int *flag, int maf_flag, double *q);

// Dominant burden scores: S[0], S[1] = T1, T5 carrier indicators, and for a subject with
// missing genotypes and no observed carrier, the probability of carrying. Arguments as getS.
// x is recoded afterwards: observed > 0 -> 1, missing -> 1 - q^2.
void getS_CMC(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB,
              const double *maf, int *flag, double *q);

// Recessive burden scores: S[0], S[1] = T1, T5 indicators of two or more counted alleles,
// imputed for subjects with missing genotypes by getS_REC_impute. Arguments as getS.
// x is recoded afterwards: observed >= 2 -> 1, observed < 2 -> 0, missing -> (1 - q)^2.
// Throws getS_REC_impute's error on an observed allele count other than 0 or 1.
void getS_REC(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB,
              const double *maf, int *flag, double *q);

// Number of subjects carrying the burden over the variants with maf[j] <= thresh, from the
// raw genotypes x0 (missing never counts). MODEL 1 or 2: some genotype >= 1; MODEL 3: the
// genotypes above 0.1 sum to at least 2.
double burdenMAC(int MODEL, int n, int N_SNP, double **x0, const double *maf, double thresh);

// The burden step of one gene: copies x into x0, builds the scores of the model (N_FIX rows
// of S) with q, and the carrier counts mac_fix[0..N_FIX-1] (T1 and T5 at the fixed limits,
// MB over every variant). Returns 1 when the gene cannot be tested, else 0.
// x0 is N x N_SNP, allocated by the caller; x is recoded for the model.
int burden_step(int MODEL, int N, int N_SNP, double **x, double **x0, double **S, double MAF_UB,
                int MAC_LB, const double *maf, int maf_flag, double *q, int *mac_fix);

// Score tests of the burden scores: for t = 0 .. N_FIX-1 in order, the score statistic of
// S[t] against the null model, binary (centerY, v, Iz) or quantitative (centerY, SigmaSQ, Iz).
// In:  S[0..N_FIX-1][0..N-1]; y (N, not used); z (N x D); the null-model quantities.
// Out: U, V, Z (signed), wstat = |Z| and pvalue, N_FIX each; pvalue[t] is PVALUE_NOT_COMPUTED when Z is not
//      finite (a score with zero variance). A score that is the same for every subject gets
//      Z = NaN and pvalue PVALUE_NOT_COMPUTED.
// Scratch: SZ, N_FIX x D. Returns the number of tests whose p-value was not computed.
int burden_score_tests(int N, int D, int N_FIX, int binary, const double *y, double **S,
                       const double *const *z, const double *centerY, const double *v,
                       double SigmaSQ, const double *const *Iz, double *U, double *V, double *Z,
                       double *wstat, double *pvalue, double **SZ);
