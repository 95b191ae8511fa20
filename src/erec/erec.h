// EREC: a gene's rare variants weighted by their own estimated effects on the trait,
// truncated to [-3, 3] and shifted by +delta and -delta; the statistic is the larger |Z| of
// the two weighted burden scores. The weights are estimated again on every resampled trait.
#pragma once

#include <vector>

#include "carrier/carriers.h"
#include "nullmodel/score_set.h"

// The two weighted scores of a gene from its carrier form. The weights: binary trait (y 0/1),
// the log odds ratio of case status on carrier status (raw genotype > 0 among the
// non-missing ones), 1 added to every cell; quantitative trait, the least-squares slope of y
// on each variant's filled genotypes; variants with maf above MAF_UB get weight 0. The two
// scores S_opp[0], S_opp[1] come from the filled genotypes, as their nonzero entries in
// subject order. w: scratch.
void getS_opp_carriers(const Carriers &c, bool binary, const double *y, const double *maf, double MAF_UB,
                       double delta, std::vector<double> &w, SparseColumn *S_opp);

// The EREC statistic from the two score statistics: the larger |Z|; |Z0| when Z1 is not a
// number, not a number when Z0 is not.
double erec_combine(double Z0, double Z1);

// The observed EREC statistic of a gene (NaN when it cannot be formed): the two weighted
// scores of trait y (the weights estimated on y as getS_opp_carriers does), each scored
// against the null model nm (N, D, binary, z, centerY, v or SigmaSQ, Iz), then combined.
// w, S_opp (2) and SZ (D): scratch.
double erec_stat(const Carriers &c, const double *maf, double MAF_UB, double delta, const ScoreNull &nm,
                 const double *y, std::vector<double> &w, SparseColumn *S_opp, double *SZ);
