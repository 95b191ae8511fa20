/*
 * Runs one gene's burden tests in a thread's reusable workspace. init_burden_work has to come
 * first, since it sizes the scratch and forms the Z'Z that score_null hands on. burden_gene_tests
 * then builds sparse scores from the carrier form, tests them against the null model and, with
 * cfg.spa, replaces each p-value by a saddlepoint one. The scores and |Z| stay in the workspace
 * for later steps.
 */
#include "gene_burden.h"

#include <algorithm>
#include <cstdio>

#include "burden/burden.h"
#include "spa/gene_spa.h"
#include "nullmodel/nullmodel.h"
#include "spa/spa.h"

ScoreNull score_null(const TestData &data, BurdenWork &work)
{
    // The result points into data and work, so both must outlive it; of v and SigmaSQ, only the
    // one that fits the trait type is set here.
    const NullModel &nm = data.null;
    ScoreNull s;
    s.N = static_cast<int>(data.pheno.NROW), s.D = static_cast<int>(data.pheno.NCOL);
    s.binary = data.pheno.BINARY_Y, s.z = data.pheno.z.get(), s.centerY = nm.centerY, s.Iz = nm.Iz.get();
    if (s.binary)
        s.v = nm.v;
    else
        s.SigmaSQ = nm.SigmaSQ;
    s.ZtZ = work.ZtZ.get();
    s.work = &work.score_set;
    return s;
}

void init_burden_work(const RunConfig &cfg, const TestData &data, GeneWork &gene_work)
{
    BurdenWork &work = gene_work.burden;
    const int N = static_cast<int>(data.pheno.NROW), D = static_cast<int>(data.pheno.NCOL);
    work.SZ.assign(static_cast<size_t>(D), 0.0);
    for (double &w : work.wstat) w = 0;
    work.ZtZ = DMat(0, D - 1, 0, D - 1);
    covariate_cross_product(N, D, data.pheno.z.get(), work.ZtZ);
    // Both buffers are sized only under cfg.spa, the same condition that guards their use in
    // burden_gene_tests.
    if (cfg.spa) work.spa.assign(spa_work_size(data.pheno, data.null), 0.0), work.dense.assign(static_cast<size_t>(N), 0.0);
}

bool burden_gene_tests(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &gene_work,
                       GeneReport &rep, GeneResult &res)
{
    BurdenWork &work = gene_work.burden;
    const int N = static_cast<int>(data.pheno.NROW), D = static_cast<int>(data.pheno.NCOL);
    const int F = cfg.N_FIX;

    const int untestable = burden_step_carriers(cfg.MODEL, gene.c, work.S, cfg.MAF_UB, cfg.MAC_LB, gene.maf,
                                                data.map.maf_flag, gene.q, res.mac_fix, work.scratch, gene.geneID);
    if (untestable) {
        rep.warn("GENE %s Warning: All SNP MAFs >%f or call rate <%f or minor allele count <%d, so p-values are not "
             "calculated.\n",
             gene.geneID.c_str(), cfg.MAF_UB, 1 - cfg.NA_UB, cfg.MAC_LB);
        return false;
    }

    const NullModel &nm = data.null;
    burden_score_tests_sparse(N, D, F, data.pheno.BINARY_Y, work.S, data.pheno.z.get(), nm.centerY, nm.v, nm.SigmaSQ,
                              nm.Iz.get(), res.U, res.V, res.Z, work.wstat, res.pvalue, work.SZ.data());
    if (cfg.spa)
        for (int t = 0; t < F; t++) {
            // The saddlepoint takes the score of every subject and its Z'WS, summed again here.
            const SparseColumn &S = work.S[t];
            // One dense buffer serves all the scores in turn, so without this clearing the
            // carriers of the previous score would keep their values.
            std::fill(work.dense.begin(), work.dense.end(), 0.0);
            for (size_t k = 0; k < S.idx.size(); k++) work.dense[static_cast<size_t>(S.idx[k])] = S.val[k];
            double U, V;
            // Called for what it leaves in SZ: the tests above share one SZ, which by now belongs
            // to the last score. The local U and V are dropped, and the saddlepoint takes those in
            // res.
            score_stat_sparse(static_cast<int>(S.idx.size()), S.idx.data(), S.val.data(), D, data.pheno.z.get(),
                              nm.centerY, nm.v, nm.Iz.get(), work.SZ.data(), &U, &V);
            // The single spa buffer supplies two scratch areas, one at its start and one at offset
            // spa_scratch_size.
            res.pvalue[t] = spa_score_pvalue(N, D, work.dense.data(), data.pheno.z.get(), nm.Iz.get(), work.SZ.data(),
                                             nm.mu, res.U[t], res.V[t], res.pvalue[t],
                                             work.spa.data() + spa_scratch_size(N, nm.spa_groups.view().n),
                                             work.spa.data(), nm.spa_groups.view());
        }
    static const char *const names[3] = {"T1", "T5", "MB"};
    for (int t = 0; t < F; t++) {
        // Checked after the saddlepoint step, so the warning follows the final p-value.
        if (res.pvalue[t] != PVALUE_NOT_COMPUTED) continue;
        rep.warn("GENE %s Warning: Variance estimate=0 for observed %s test statistic, so the p-value cannot be "
             "calculated.\n",
             gene.geneID.c_str(), names[t]);
        res.pvalue_perm[t] = PVALUE_NOT_COMPUTED;
    }
    return true;
}
