/*
 * Runs the customized-weight test of one gene: scores its weight sets from the carrier form,
 * queues the log block, then seeks the maximum-test p-value. Arrays and columns belong to the
 * workspace passed in and are reused from gene to gene.
 */
#include "custom/multi.h"
#include "gene_multi.h"
#include "output/score_logs.h"
#include "skat/skat.h"
#include "vt/gene_vt.h"

bool multi_step(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &gene_work, GeneReport &rep,
                GeneResult &res)
{
    BurdenWork &work = gene_work.burden;
    if (!cfg.mwf || gene.n_weight <= 0) return true;
    const int n = gene.n_weight;
    GeneArrays &a = work.arrays;
    a.size(n);
    double *U = a.U.data(), **cov = a.square(n);
    int *mac = a.mac.data();
    // Grows only; a gene with fewer sets uses the first n columns.
    if (work.cols.size() < static_cast<size_t>(n)) work.cols.resize(static_cast<size_t>(n));
    const int N_MULTI = multi_stats_carriers(score_null(data, work), gene.c, n, gene.wt.get(), gene.q, cfg.MAC_LB, mac,
                                             work.cols.data(), U, cov, a.null_flag.data());
    rep.append(cfg.multilog, multi_log_block(gene.geneID, mac, U, cov, n), MULTI_LOG_CANNOT);
    // Without -lattice, 19 informative sets go on and 20 stop here, with res.pvalue_multi left as
    // it was.
    if (N_MULTI < 1 || (N_MULTI > MAX_TEST_DIMENSION && !cfg.lattice)) return true;
    // -spa: the log above keeps the variances as estimated.
    if (max_test_step(cfg, data, work, n, U, cov, work.cols.data(), &res.pvalue_multi))
        rep.warn("GENE %s Warning: The asymptotic multivariate maximum test p-value may not be accurate.\n",
                 gene.geneID.c_str());
    return true;
}
