/*
 * Runs the variable-threshold test of one gene and keeps its burden scores for resampling.
 * Thresholds lead to scores and a covariance, which are logged before any calibration. The
 * informative rows are then packed into keep, and the p-value comes last, so resampling has its
 * rows even when the asymptotic test is not run.
 */
#include "gene_spa.h"
#include "gene_tests.h"
#include "nullmodel/nullmodel.h"
#include "score_logs.h"
#include "skat/skat.h"
#include "vt/thresholds.h"
#include "vt/vt_stats.h"

void vt_step(const RunConfig &cfg, const RunData &data, GeneData &gene, GeneReport &rep, GeneResult &res,
             VtKeep &keep)
{
    const int N = static_cast<int>(data.pheno.NROW), D = static_cast<int>(data.pheno.NCOL);
    const int K = static_cast<int>(gene.N_SNP);
    const NullModel &nm = data.null;
    // A 4-column map names the thresholds; otherwise the gene's own MAFs give them.
    if (!data.map.EXT_THRESH) getThresh(cfg.MODEL, N, K, gene.x0.get(), gene.maf, cfg.MAC_LB, &gene.n_thresh, gene.thresh);
    const int n = gene.n_thresh;
    keep.N_VT = 0;
    // Cleared before the first return, so a gene without thresholds does not leave the previous
    // gene's rows in keep.
    keep.S_var.reset();
    if (n == 0) {
        if (cfg.PERM_FLAG) res.pvalue_perm_vt = PVALUE_NOT_COMPUTED;
        return;
    }

    IVec null_thresh(0, n - 1), mac(0, n - 1);
    DMat S_thresh(0, n - 1, 0, N - 1), cov(0, n - 1, 0, n - 1);
    DVec U(0, n - 1);
    int N_VT = 0;
    if (data.pheno.BINARY_Y)
        VT_binary_fixThresh(cfg.MODEL, N, D, K, gene.x0.get(), data.pheno.z.get(), nm.centerY, nm.v, nm.Iz.get(), n,
                            gene.thresh, gene.maf, gene.q, cfg.MAC_LB, mac, S_thresh, U, cov, &N_VT, null_thresh);
    else
        VT_quan_fixThresh(cfg.MODEL, N, D, K, gene.x0.get(), data.pheno.z.get(), nm.centerY, nm.SigmaSQ,
                          nm.Iz.get(), n, gene.thresh, gene.maf, gene.q, cfg.MAC_LB, mac, S_thresh, U, cov, &N_VT,
                          null_thresh);
    rep.append(cfg.vtlog, vt_log_block(gene.geneID, gene.thresh, mac, U, cov.get(), n), SCORE_LOG_CANNOT);

    keep.N_VT = N_VT;
    if (N_VT > 0) {
        keep.S_var = DMat(0, N_VT - 1, 0, N - 1);
        // j walks all thresholds and r only the kept ones. With n=4 and null_thresh 0,1,0,0, rows
        // 0, 2 and 3 become 0, 1 and 2. N_VT must equal the number of zero flags, or r would not
        // match the rows allocated.
        for (int j = 0, r = 0; j < n; j++) {
            if (null_thresh[j]) continue;
            for (int i = 0; i < N; i++) keep.S_var[r][i] = S_thresh[j][i];
            r++;
        }
    } else if (cfg.PERM_FLAG) {
        res.pvalue_perm_vt = PVALUE_NOT_COMPUTED;
    }
    if (N_VT < 1 || (N_VT > MAX_TEST_DIMENSION && !cfg.lattice)) return;
    // The calibration indexes S_thresh, not keep.S_var, because U and cov still cover all n
    // thresholds, null ones included.
    if (cfg.spa)
        spa_calibrate_scores(data, n, U, cov.get(), [&](int j, double *S) {
            for (int i = 0; i < N; i++) S[i] = S_thresh[j][i];
        });
    double T = 0.0;
    int inform = 0;
    ORVEL_metaPval_v2(1, n, U, cov.get(), nullptr, &T, &res.pvalue_vt, &inform);
    if (inform > 0) rep.warn("GENE %s Warning: The asymptotic VT p-value may not be accurate.\n", gene.geneID.c_str());
}
