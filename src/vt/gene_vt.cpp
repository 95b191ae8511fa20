/*
 * Computes the scores of one gene at several frequency thresholds and the p-value of the largest.
 * vt_step settles the thresholds, fills U and cov, logs them and notes the usable thresholds in
 * gene_work.vt before it calls max_test_step. That function calibrates the scores when cfg.spa is
 * set, then gets the p-value. U, cov and the sparse columns live in gene_work, which outlasts the
 * call.
 */
#include <algorithm>

#include "spa/gene_spa.h"
#include "gene_vt.h"
#include "nullmodel/nullmodel.h"
#include "output/score_logs.h"
#include "skat/skat.h"
#include "vt/thresholds.h"
#include "vt/vt_stats.h"

bool max_test_step(const RunConfig &cfg, const TestData &data, BurdenWork &work, int n, double *U, double **cov,
                   const SparseColumn *cols, double *p)
{
    // The calibration has to precede the test, which reads the same U and cov.
    if (cfg.spa)
        spa_calibrate_scores(
            data, n, U, cov,
            [&](int k, double *S) { spa_dense_column(cols[static_cast<size_t>(k)], data.pheno.NROW, S); },
            work.spa_scores);
    double T = 0.0;
    int inform = 0;
    ORVEL_metaPval_v2(1, n, U, cov, nullptr, &T, p, &inform, work.pvalues);
    return inform > 0;
}

bool vt_step(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &gene_work, GeneReport &rep,
             GeneResult &res)
{
    BurdenWork &work = gene_work.burden;
    VtKeep &keep = gene_work.vt;
    // A 4-column map names the thresholds; otherwise the gene's own MAFs give them.
    if (!data.map.EXT_THRESH)
        getThresh_carriers(cfg.MODEL, gene.c, gene.maf, cfg.MAC_LB, &gene.n_thresh, gene.thresh, work.thresholds);
    const int n = gene.n_thresh;
    // Reset before the early return, so that a gene without thresholds does not keep an earlier
    // gene's list.
    keep.N_VT = 0;
    keep.keep.clear();
    if (n == 0) {
        if (cfg.PERM_FLAG) res.pvalue_perm_vt = PVALUE_NOT_COMPUTED;
        return true;
    }

    GeneArrays &a = work.arrays;
    a.size(n);
    double *U = a.U.data(), **cov = a.square(n);
    const int *null_thresh = a.null_flag.data(), *mac = a.mac.data();
    if (keep.S_var.size() < static_cast<size_t>(n)) keep.S_var.resize(static_cast<size_t>(n));
    const int N_VT = vt_stats_carriers(score_null(data, work), cfg.MODEL, gene.c, n, gene.thresh, gene.maf, gene.q,
                                       cfg.MAC_LB, a.mac.data(), keep.S_var.data(), U, cov, a.null_flag.data(),
                                       work.qm, &work.limits);
    // Logged before max_test_step, so the block shows U and cov as they were before any
    // calibration.
    rep.append(cfg.vtlog, vt_log_block(gene.geneID, gene.thresh, mac, U, cov, n), SCORE_LOG_CANNOT);

    keep.N_VT = N_VT;
    if (N_VT > 0) {
        for (int j = 0; j < n; j++)
            if (!null_thresh[j]) keep.keep.push_back(j);
    } else if (cfg.PERM_FLAG) {
        res.pvalue_perm_vt = PVALUE_NOT_COMPUTED;
    }
    // Too many usable thresholds without cfg.lattice leave res.pvalue_vt as it was, while
    // keep.keep stays filled.
    if (N_VT < 1 || (N_VT > MAX_TEST_DIMENSION && !cfg.lattice)) return true;
    if (max_test_step(cfg, data, work, n, U, cov, keep.S_var.data(), &res.pvalue_vt)) rep.warn("GENE %s Warning: The asymptotic VT p-value may not be accurate.\n", gene.geneID.c_str());
    return true;
}
