/*
 * Recomputes the p-values of large scores by saddlepoint and turns each into a variance ratio.
 * Calibration starts from normal p-values, has them replaced where needed, then scales the whole
 * covariance once, after every diagonal entry has been read unscaled.
 */
#include "gene_spa.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "nullmodel/nullmodel.h"
#include "spa/spa.h"

bool spa_score_pvalues(const TestData &data, int K, const double *U, const double *const *cov,
                       const std::function<void(int, double *)> &column, double *pvalue, double *ratio,
                       SpaWork &work)
{
    const long N = data.pheno.NROW, D = data.pheno.NCOL;
    const NullModel &nm = data.null;
    // variable (N), g (spa_scratch_size), SZ, b (D each)
    const long G = spa_scratch_size(N, nm.spa_groups.view().n);
    work.score.resize(static_cast<size_t>(N + G + 2 * D));
    double *S = work.score.data(), *g = S + N, *SZ = g + G, *b = SZ + D;
    bool scaled = false;
    for (int i = 0; i < K; i++) {
        ratio[i] = 1.0;
        const double V = cov[i][i];
        // Written as negated comparisons so that a NaN variance or score is skipped as well,
        // keeping its p-value and ratio 1.
        if (!(V > 0.0) || !(std::fabs(U[i]) / std::sqrt(V) > SPA_Z_CUTOFF)) continue;
        column(i, S);
        double u, v;
        // Called for SZ, which the saddlepoint adjustment needs; u and v are dropped in favour of
        // the caller's U[i] and V.
        score_stat(static_cast<int>(N), static_cast<int>(D), data.pheno.y, S, data.pheno.z.get(), nm.centerY, nm.v,
                   nm.Iz.get(), SZ, &u, &v);
        pvalue[i] = spa_score_pvalue(N, D, S, data.pheno.z.get(), nm.Iz.get(), SZ, nm.mu, U[i], V, pvalue[i], b, g,
                                     nm.spa_groups.view());
        // With U = 3, V = 1 and a p-value whose chi-square quantile is 4.5, the ratio is 9 / 4.5 =
        // 2.
        ratio[i] = spa_variance_ratio(U[i], V, pvalue[i]);
        scaled = scaled || ratio[i] != 1.0;
    }
    return scaled;
}

void spa_calibrate_scores(const TestData &data, int K, const double *U, double **cov,
                          const std::function<void(int, double *)> &column, SpaWork &work)
{
    // p-values, then ratios (K each)
    work.calibration.resize(static_cast<size_t>(2 * K));
    double *pvalue = work.calibration.data(), *ratio = pvalue + K;
    for (int i = 0; i < K; i++)
        pvalue[i] = cov[i][i] > 0.0 ? asymptotic_pvalue(U[i] / std::sqrt(cov[i][i])) : PVALUE_NOT_COMPUTED;
    if (spa_score_pvalues(data, K, U, cov, column, pvalue, ratio, work)) spa_scale_covariance(K, ratio, cov);
}

void spa_dense_column(const SparseColumn &col, long N, double *S)
{
    // The buffer still holds the previous score's values, so non-carriers must be zeroed first.
    std::fill(S, S + N, 0.0);
    for (size_t k = 0; k < col.idx.size(); k++) S[col.idx[k]] = col.val[k];
}
