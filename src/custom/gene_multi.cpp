#include "custom/multi.h"
#include "spa/gene_spa.h"
#include "gene_multi.h"
#include "output/score_logs.h"
#include "skat/skat.h"

void multi_step(const RunConfig &cfg, const TestData &data, const GeneData &gene, BurdenWork &work, GeneReport &rep,
                GeneResult &res)
{
    if (!cfg.mwf || gene.n_weight <= 0) return;
    const int n = gene.n_weight;
    IVec null_weight(0, n - 1), mac(0, n - 1);
    DMat cov(0, n - 1, 0, n - 1);
    DVec U(0, n - 1);
    if (work.cols.size() < static_cast<size_t>(n)) work.cols.resize(static_cast<size_t>(n));
    const int N_MULTI = multi_stats_carriers(score_null(data, work), gene.c, n, gene.wt.get(), gene.q, cfg.MAC_LB, mac,
                                             work.cols.data(), U, cov, null_weight);
    rep.append(cfg.multilog, multi_log_block(gene.geneID, mac, U, cov.get(), n), MULTI_LOG_CANNOT);
    if (N_MULTI < 1 || (N_MULTI > MAX_TEST_DIMENSION && !cfg.lattice)) return;
    // -spa: the log above keeps the variances as estimated.
    if (cfg.spa)
        spa_calibrate_scores(data, n, U, cov.get(), [&](int k, double *S) {
            spa_dense_column(work.cols[static_cast<size_t>(k)], data.pheno.NROW, S);
        });
    double T = 0.0;
    int inform = 0;
    ORVEL_metaPval_v2(1, n, U, cov.get(), nullptr, &T, &res.pvalue_multi, &inform);
    if (inform > 0)
        rep.warn("GENE %s Warning: The asymptotic multivariate maximum test p-value may not be accurate.\n",
                 gene.geneID.c_str());
}
