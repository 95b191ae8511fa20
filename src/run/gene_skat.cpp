/*
 * Computes the SKAT p-value of one gene from per-variant scores and their covariance. The scores
 * are logged first, then optionally calibrated, then weighted by MAF and combined.
 */
#include "gene_spa.h"
#include "gene_tests.h"
#include "score_logs.h"
#include "skat/skat.h"

void skat_step(const RunConfig &cfg, const RunData &data, const GeneData &gene, GeneReport &rep, GeneResult &res)
{
    const int N = static_cast<int>(data.pheno.NROW), D = static_cast<int>(data.pheno.NCOL);
    const int K = static_cast<int>(gene.N_SNP);
    const NullModel &nm = data.null;
    DVec U(0, K - 1);
    DMat cov(0, K - 1, 0, K - 1);
    IVec mac(0, K - 1), null_snp(0, K - 1);
    int N_SKAT = 0;
    // Takes gene.x, which the burden step has recoded for the genetic model, so that step must
    // come first.
    if (data.pheno.BINARY_Y)
        SKAT_binary(N, D, K, gene.x.get(), data.pheno.z.get(), nm.centerY, nm.v, nm.Iz.get(), cfg.MAC_LB, mac, U,
                    cov, &N_SKAT, null_snp);
    else
        SKAT_quan(N, D, K, gene.x.get(), data.pheno.z.get(), nm.centerY, nm.SigmaSQ, nm.Iz.get(), cfg.MAC_LB, mac,
                  U, cov, &N_SKAT, null_snp);
    rep.append(cfg.skatlog, skat_log_block(gene.geneID, gene.gene_snpID, gene.maf, mac, U, cov.get(), K),
               SCORE_LOG_CANNOT);
    // With no informative variant res.pvalue_skat keeps its earlier value, though the log block is
    // queued.
    if (N_SKAT == 0) return;
    // -spa: the score log above keeps the variances as estimated.
    if (cfg.spa)
        spa_calibrate_scores(data, K, U, cov.get(), [&](int i, double *S) {
            // gene.x is indexed subject first, so variant i has to be gathered across the N rows.
            for (long j = 0; j < N; j++) S[j] = gene.x[j][i];
        });

    DVec weight_sq(0, K - 1);
    skat_weights_sq(K, gene.maf, weight_sq);
    double T = 0.0;
    int inform = 0;
    // Mode 2 goes with the squared weights; the maximum tests pass mode 1 and a null weight
    // pointer.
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
