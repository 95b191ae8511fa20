// -spa for the gene tests built on a set of scores (SKAT, SKAT-O, ACAT-V, VT, the customized
// weights): each score's variance grows so that its own chi-square gives its saddlepoint
// p-value, and the covariances follow with the correlations kept; the test then runs as usual
// on the calibrated covariance.
#pragma once

#include <functional>
#include <vector>

#include "genestep/gene_tests.h"
#include "nullmodel/score_set.h"
#include "spa/spa.h"

// Doubles of saddlepoint scratch for one score at a time: spa_score_pvalue's g, then its b (D).
inline size_t spa_work_size(const PhenoData &pheno, const NullModel &nm)
{
    return static_cast<size_t>(spa_scratch_size(pheno.NROW, nm.spa_groups.view().n) + pheno.NCOL);
}

// Scratch of the two functions below, kept by a thread from gene to gene: one score's variable
// and the saddlepoint's work (N + spa_scratch_size + 2 D doubles), and the p-values and ratios
// of a calibration (2 K).
struct SpaWork {
    std::vector<double> score, calibration;
};

// K scores U with covariance cov (K x K). column(i, out) writes the N values of score i's
// variable into out. For each score with a variance and |Z| > 2, pvalue[i] (its normal p-value
// on entry) becomes its saddlepoint p-value and ratio[i] the factor of spa_variance_ratio; the
// others keep pvalue[i] and get ratio 1. Returns whether a ratio is not 1.
bool spa_score_pvalues(const TestData &data, int K, const double *U, const double *const *cov,
                       const std::function<void(int, double *)> &column, double *pvalue, double *ratio,
                       SpaWork &work);

// spa_score_pvalues with the normal p-values, then cov (changed in place) scaled by the ratios.
// A score with no variance, or with |Z| <= 2, keeps its own.
void spa_calibrate_scores(const TestData &data, int K, const double *U, double **cov,
                          const std::function<void(int, double *)> &column, SpaWork &work);

// The N values of a sparse score variable, for `column`.
void spa_dense_column(const SparseColumn &col, long N, double *S);
