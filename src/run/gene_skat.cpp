#include <cmath>
#include <vector>

#include "gene_tests.h"
#include "nullmodel/nullmodel.h"
#include "score_logs.h"
#include "skat/skat.h"
#include "spa/spa.h"

// -spa: each informative variant's score variance grows so that its own chi-square gives its
// saddlepoint p-value; the covariances follow, the correlations kept. The score log keeps the
// variances as estimated.
static void spa_calibrate(const RunData &data, const GeneData &gene, int K, const double *U, double **cov)
{
    const long N = data.pheno.NROW, D = data.pheno.NCOL;
    const NullModel &nm = data.null;
    // column, g (N each), SZ, b (D each), ratio (K): kept by the thread from gene to gene
    thread_local std::vector<double> work;
    work.resize(static_cast<size_t>(2 * N + 2 * D + K));
    double *column = work.data(), *g = column + N, *SZ = g + N, *b = SZ + D, *ratio = b + D;
    bool scaled = false;
    for (int i = 0; i < K; i++) {
        ratio[i] = 1.0;
        const double V = cov[i][i], p = asymptotic_pvalue(U[i] / std::sqrt(V));
        if (!(V > 0.0) || !(std::fabs(U[i]) / std::sqrt(V) > SPA_Z_CUTOFF)) continue;
        for (long j = 0; j < N; j++) column[j] = gene.x[j][i];
        double u, v;
        score_stat(static_cast<int>(N), static_cast<int>(D), data.pheno.y, column, data.pheno.z.get(), nm.centerY,
                   nm.v, nm.Iz.get(), SZ, &u, &v);
        ratio[i] = spa_variance_ratio(
            U[i], V, spa_score_pvalue(N, D, column, data.pheno.z.get(), nm.Iz.get(), SZ, nm.mu, U[i], V, p, b, g));
        scaled = scaled || ratio[i] != 1.0;
    }
    if (scaled) spa_scale_covariance(K, ratio, cov);
}

void skat_step(const RunConfig &cfg, const RunData &data, const GeneData &gene, GeneReport &rep, GeneResult &res)
{
    const int N = static_cast<int>(data.pheno.NROW), D = static_cast<int>(data.pheno.NCOL);
    const int K = static_cast<int>(gene.N_SNP);
    const NullModel &nm = data.null;
    DVec U(0, K - 1);
    DMat cov(0, K - 1, 0, K - 1);
    IVec mac(0, K - 1), null_snp(0, K - 1);
    int N_SKAT = 0;
    if (data.pheno.BINARY_Y)
        SKAT_binary(N, D, K, gene.x.get(), data.pheno.z.get(), nm.centerY, nm.v, nm.Iz.get(), cfg.MAC_LB, mac, U,
                    cov, &N_SKAT, null_snp);
    else
        SKAT_quan(N, D, K, gene.x.get(), data.pheno.z.get(), nm.centerY, nm.SigmaSQ, nm.Iz.get(), cfg.MAC_LB, mac,
                  U, cov, &N_SKAT, null_snp);
    rep.append(cfg.skatlog, skat_log_block(gene.geneID, gene.gene_snpID, gene.maf, mac, U, cov.get(), K),
               SCORE_LOG_CANNOT);
    if (N_SKAT == 0) return;
    if (cfg.spa) spa_calibrate(data, gene, K, U, cov.get());

    DVec weight_sq(0, K - 1);
    skat_weights_sq(K, gene.maf, weight_sq);
    double T = 0.0;
    int inform = 0;
    const SkatStatus status = ORVEL_metaPval_v2(2, K, U, cov.get(), weight_sq, &T, &res.pvalue_skat, &inform);
    if (status == SKAT_EIGEN_FAILED) {
        rep.stop("GENE " + gene.geneID + " Error: The eigenvalues of the SKAT covariance could not be computed "
                 "(out of memory).\n");
        return;
    }
    if (status != SKAT_NOT_RUN) rep.print("\n");
    if (status == SKAT_NO_EIGENVALUE) rep.print("No Eigenvalue is bigger than 0!!");
    if (inform > 0) rep.warn("GENE %s Warning: The asymptotic SKAT p-value may not be accurate.\n", gene.geneID.c_str());
}
