#include <algorithm>

#include "spa/gene_spa.h"
#include "gene_vt.h"
#include "nullmodel/nullmodel.h"
#include "output/score_logs.h"
#include "skat/skat.h"
#include "vt/thresholds.h"
#include "vt/vt_stats.h"

void vt_step(const RunConfig &cfg, const TestData &data, GeneData &gene, BurdenWork &work, GeneReport &rep,
             GeneResult &res, VtKeep &keep)
{
    // A 4-column map names the thresholds; otherwise the gene's own MAFs give them.
    if (!data.map.EXT_THRESH) getThresh_carriers(cfg.MODEL, gene.c, gene.maf, cfg.MAC_LB, &gene.n_thresh, gene.thresh);
    const int n = gene.n_thresh;
    keep.N_VT = 0;
    keep.keep.clear();
    if (n == 0) {
        if (cfg.PERM_FLAG) res.pvalue_perm_vt = PVALUE_NOT_COMPUTED;
        return;
    }

    IVec null_thresh(0, n - 1), mac(0, n - 1);
    DMat cov(0, n - 1, 0, n - 1);
    DVec U(0, n - 1);
    if (keep.S_var.size() < static_cast<size_t>(n)) keep.S_var.resize(static_cast<size_t>(n));
    const int N_VT = vt_stats_carriers(score_null(data, work), cfg.MODEL, gene.c, n, gene.thresh, gene.maf, gene.q,
                                       cfg.MAC_LB, mac, keep.S_var.data(), U, cov, null_thresh, work.qm);
    rep.append(cfg.vtlog, vt_log_block(gene.geneID, gene.thresh, mac, U, cov.get(), n), SCORE_LOG_CANNOT);

    keep.N_VT = N_VT;
    if (N_VT > 0) {
        for (int j = 0; j < n; j++)
            if (!null_thresh[j]) keep.keep.push_back(j);
    } else if (cfg.PERM_FLAG) {
        res.pvalue_perm_vt = PVALUE_NOT_COMPUTED;
    }
    if (N_VT < 1 || (N_VT > MAX_TEST_DIMENSION && !cfg.lattice)) return;
    if (cfg.spa)
        spa_calibrate_scores(data, n, U, cov.get(), [&](int j, double *S) {
            spa_dense_column(keep.S_var[static_cast<size_t>(j)], data.pheno.NROW, S);
        });
    double T = 0.0;
    int inform = 0;
    ORVEL_metaPval_v2(1, n, U, cov.get(), nullptr, &T, &res.pvalue_vt, &inform);
    if (inform > 0) rep.warn("GENE %s Warning: The asymptotic VT p-value may not be accurate.\n", gene.geneID.c_str());
}
