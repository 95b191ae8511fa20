// EREC: a gene's rare variants weighted by their own estimated effects on the trait,
// truncated to [-3, 3] and shifted by +delta and -delta; the statistic is the larger |Z| of
// the two weighted burden scores. The weights are estimated again on every resampled trait.
#pragma once

#include <vector>

#include "carrier/carriers.h"
#include "nullmodel/score_set.h"

// Quantitative trait: weights from the least-squares slope of y (N) on each variant's
// column of x (N x N_SNP, missing genotypes already filled); S_opp (2 x N) receives the two
// scores. Variants with maf above MAF_UB get weight 0.
void getS_opp_quan(int N, int N_SNP, const double *y, const double *const *x, double **S_opp, const double *maf,
                   double MAF_UB, double delta);

// Binary trait (y 0/1): weights from the log odds ratio of case status on carrier status
// (x0 > 0 among the non-missing x0 >= 0), 1 added to every cell; scores from x.
void getS_opp(int N, int N_SNP, const double *y, const double *const *x0, const double *const *x, double **S_opp,
              const double *maf, double MAF_UB, double delta);

// getS_opp (binary) or getS_opp_quan on the carrier form: the weights from the raw
// genotypes (binary) or the filled ones (quantitative), the two scores S_opp[0], S_opp[1]
// from the filled ones as their nonzero entries in subject order. w: scratch.
void getS_opp_carriers(const Carriers &c, bool binary, const double *y, const double *maf, double MAF_UB,
                       double delta, std::vector<double> &w, SparseColumn *S_opp);

// The EREC statistic from the two score statistics: the larger |Z|; |Z0| when Z1 is not a
// number, not a number when Z0 is not.
double erec_combine(double Z0, double Z1);
