/*
 * Runs one gene's burden tests on the arrays init_burden_work sized beforehand. Scores go from
 * burden_step into work.S, then through burden_score_tests into U, V, Z and p-values, which -spa
 * may replace. A gene with no usable variant leaves early with false and one queued warning.
 */
#include "gene_burden.h"

#include <cstdio>

#include "burden/burden.h"
#include "nullmodel/nullmodel.h"
#include "spa/spa.h"

void init_burden_work(const RunConfig &cfg, long N, long D, BurdenWork &work)
{
    work.S = DMat(0, cfg.N_FIX - 1, 0, N - 1);
    work.SZ = DMat(0, cfg.N_FIX - 1, 0, D - 1);
    for (double &w : work.wstat) w = 0;
    // The last D doubles start at offset 2 * N: with N=100 and D=3 there are 203, split at 200.
    if (cfg.spa) work.spa.assign(static_cast<size_t>(2 * N + D), 0.0);
}

bool burden_gene_tests(const RunConfig &cfg, const RunData &data, GeneData &gene, BurdenWork &work,
                       GeneReport &rep, GeneResult &res)
{
    const int N = static_cast<int>(data.pheno.NROW), D = static_cast<int>(data.pheno.NCOL);
    const int K = static_cast<int>(gene.N_SNP), F = cfg.N_FIX;

    int untestable;
    try {
        untestable = burden_step(cfg.MODEL, N, K, gene.x, gene.x0, work.S, cfg.MAF_UB, cfg.MAC_LB,
                                 gene.maf, data.map.maf_flag, gene.q, res.mac_fix);
    } catch (const RecessiveCountError &e) {
        // The kernel's message stays as it is; the line after it says where the count came from.
        char where[512];
        std::snprintf(where, sizeof where,
                      "GENE %s: subject %d (line %d of the phenotype file) has %g counted alleles besides missing "
                      "genotypes; the recessive model needs whole genotypes.\n",
                      gene.geneID.c_str(), e.subject + 1, e.subject + 1, e.count);
        // The caught exception is const, so the location is added to a FatalExit copy, the type
        // main catches.
        FatalExit out = e;
        out.text += where;
        throw out;
    }
    if (untestable) {
        rep.warn("GENE %s Warning: All SNP MAFs >%f or call rate <%f or minor allele count <%d, so p-values are not "
             "calculated.\n",
             gene.geneID.c_str(), cfg.MAF_UB, 1 - cfg.NA_UB, cfg.MAC_LB);
        return false;
    }

    const NullModel &nm = data.null;
    burden_score_tests(N, D, F, data.pheno.BINARY_Y, data.pheno.y, work.S, data.pheno.z.get(), nm.centerY, nm.v,
                       nm.SigmaSQ, nm.Iz.get(), res.U, res.V, res.Z, work.wstat, res.pvalue, work.SZ);
    if (cfg.spa)
        for (int t = 0; t < F; t++)
            res.pvalue[t] = spa_score_pvalue(N, D, work.S[t], data.pheno.z.get(), nm.Iz.get(), work.SZ[t], nm.mu,
                                             res.U[t], res.V[t], res.pvalue[t], work.spa.data() + 2 * N, work.spa.data());
    static const char *const names[3] = {"T1", "T5", "MB"};
    for (int t = 0; t < F; t++) {
        // An exact comparison works because the mark is assigned, not computed. With F=2 the "MB"
        // name is not reached.
        if (res.pvalue[t] != PVALUE_NOT_COMPUTED) continue;
        rep.warn("GENE %s Warning: Variance estimate=0 for observed %s test statistic, so the p-value cannot be "
             "calculated.\n",
             gene.geneID.c_str(), names[t]);
        res.pvalue_perm[t] = PVALUE_NOT_COMPUTED;
    }
    return true;
}
