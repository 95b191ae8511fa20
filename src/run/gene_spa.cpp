/*
 * Rescales a covariance matrix so that large scores agree with their saddlepoint p-values. A ratio
 * is found for each score, then all are applied at once.
 */
#include "gene_spa.h"

#include <cmath>
#include <vector>

#include "nullmodel/nullmodel.h"
#include "spa/spa.h"

void spa_calibrate_scores(const RunData &data, int K, const double *U, double **cov,
                          const std::function<void(int, double *)> &column)
{
    const long N = data.pheno.NROW, D = data.pheno.NCOL;
    const NullModel &nm = data.null;
    // variable (N), g (2 N), SZ, b (D each), ratio (K): kept by the thread from gene to gene
    thread_local std::vector<double> work;
    // The pointers below are taken after this resize because it may move the buffer. N=100, D=3
    // and K=10 need 316 doubles.
    work.resize(static_cast<size_t>(3 * N + 2 * D + K));
    double *S = work.data(), *g = S + N, *SZ = g + 2 * N, *b = SZ + D, *ratio = b + D;
    bool scaled = false;
    for (int i = 0; i < K; i++) {
        ratio[i] = 1.0;
        const double V = cov[i][i];
        // The negated comparisons also skip NaN. U=3, V=4 gives |Z|=1.5 and is skipped; U=5 gives
        // 2.5 and goes on.
        if (!(V > 0.0) || !(std::fabs(U[i]) / std::sqrt(V) > SPA_Z_CUTOFF)) continue;
        column(i, S);
        double u, v;
        // Called to fill SZ for the next step; u and v are not used.
        score_stat(static_cast<int>(N), static_cast<int>(D), data.pheno.y, S, data.pheno.z.get(), nm.centerY, nm.v,
                   nm.Iz.get(), SZ, &u, &v);
        const double p = spa_score_pvalue(N, D, S, data.pheno.z.get(), nm.Iz.get(), SZ, nm.mu, U[i], V,
                                          asymptotic_pvalue(U[i] / std::sqrt(V)), b, g);
        ratio[i] = spa_variance_ratio(U[i], V, p);
        scaled = scaled || ratio[i] != 1.0;
    }
    if (scaled) spa_scale_covariance(K, ratio, cov);
}
