/*
 * Tests a gene's customized weights together: a score and covariance are built per weight column,
 * logged, then reduced to one maximum-test p-value.
 */
#include "custom/multi.h"
#include "gene_tests.h"
#include "score_logs.h"
#include "skat/skat.h"

void multi_step(const RunConfig &cfg, const RunData &data, const GeneData &gene, GeneReport &rep, GeneResult &res)
{
    if (!cfg.mwf || gene.n_weight <= 0) return;
    const int N = static_cast<int>(data.pheno.NROW), D = static_cast<int>(data.pheno.NCOL);
    const int K = static_cast<int>(gene.N_SNP), n = gene.n_weight;
    const NullModel &nm = data.null;
    IVec null_weight(0, n - 1), mac(0, n - 1);
    DMat cov(0, n - 1, 0, n - 1);
    DVec U(0, n - 1);
    int N_MULTI = 0;
    // Both kernels read gene.x0, the genotypes before recoding. The binary one takes nm.v, the
    // quantitative one the single nm.SigmaSQ.
    if (data.pheno.BINARY_Y)
        MULTI_binary(N, D, K, gene.x0.get(), data.pheno.z.get(), nm.centerY, nm.v, nm.Iz.get(), n, gene.wt.get(),
                     gene.q, cfg.MAC_LB, mac, U, cov, &N_MULTI, null_weight);
    else
        MULTI_quan(N, D, K, gene.x0.get(), data.pheno.z.get(), nm.centerY, nm.SigmaSQ, nm.Iz.get(), n,
                   gene.wt.get(), gene.q, cfg.MAC_LB, mac, U, cov, &N_MULTI, null_weight);
    rep.append(cfg.multilog, multi_log_block(gene.geneID, mac, U, cov.get(), n), MULTI_LOG_CANNOT);
    // The log block is already queued, so a gene that stops here still appears in it. 19
    // informative columns go on; 20 need -lattice.
    if (N_MULTI < 1 || (N_MULTI > MAX_TEST_DIMENSION && !cfg.lattice)) return;
    double T = 0.0;
    int inform = 0;
    ORVEL_metaPval_v2(1, n, U, cov.get(), nullptr, &T, &res.pvalue_multi, &inform);
    if (inform > 0)
        rep.warn("GENE %s Warning: The asymptotic multivariate maximum test p-value may not be accurate.\n",
                 gene.geneID.c_str());
}
