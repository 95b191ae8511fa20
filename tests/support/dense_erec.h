// EREC written over whole N x K genotype matrices: the weights and scores of every subject,
// and the engine's EREC setup. The carrier kernels of the program are checked against these,
// bit for bit.
#pragma once

#include "resample/block_stats.h"

// Quantitative trait: weights from the least-squares slope of y (N) on each variant's
// column of x (N x N_SNP, missing genotypes already filled); S_opp (2 x N) receives the two
// scores. Variants with maf above MAF_UB get weight 0.
void getS_opp_quan(int N, int N_SNP, const double *y, const double *const *x, double **S_opp, const double *maf,
                   double MAF_UB, double delta);

// Binary trait (y 0/1): weights from the log odds ratio of case status on carrier status
// (x0 > 0 among the non-missing x0 >= 0), 1 added to every cell; scores from x.
void getS_opp(int N, int N_SNP, const double *y, const double *const *x0, const double *const *x, double **S_opp,
              const double *maf, double MAF_UB, double delta);

// The engine's EREC setup from the filled genotypes x (N x K) and, for a binary trait, the
// raw ones x0 (missing < 0), as prepare_erec_carriers makes it from the carrier form.
void prepare_erec(const ResampleModel &m, int K, const double *const *x, const double *const *x0, const double *maf,
                  double MAF_UB, double delta, ErecScore &out);
