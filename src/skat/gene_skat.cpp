#include <vector>

#include "spa/gene_spa.h"
#include "gene_skat.h"
#include "omnibus/cauchy.h"
#include "omnibus/skato.h"
#include "output/score_logs.h"
#include "skat/skat.h"

// SKAT-O from the SKAT scores, with its warning or stop. With `resampled` the SKAT variants
// and SKAT-O's quantiles go into burden for the resampling.
static void skato_test(const GeneData &gene, int K, const double *U, const double *const *cov,
                       const double *weight_sq, bool resampled, BurdenWork &burden, GeneReport &rep, GeneResult &res)
{
    SkatoWork &work = burden.skato;
    const SkatoStatus status = skato_pvalue(K, U, cov, weight_sq, work, &res.pvalue_skato);
    if (resampled) {
        burden.skat_var.clear();
        for (int i = 0; i < K; i++)
            if (cov[i][i] > 0) burden.skat_var.push_back(i);
        burden.skato_argmin = -1;
        if (status == SKATO_DONE || status == SKATO_INACCURATE)
            burden.skato_argmin = skato_quantiles(work, burden.skato_q);
    }
    if (status == SKATO_INACCURATE)
        rep.warn("GENE %s Warning: The asymptotic SKAT-O p-value may not be accurate.\n", gene.geneID.c_str());
    if (status == SKATO_FAILED)
        rep.stop("GENE " + gene.geneID + " Error: The SKAT-O p-value could not be computed (out of memory).\n");
}

// SKAT-O and ACAT-V from the SKAT scores; each variant's own p-value lands in pvalue_snp.
static void combined_tests(const GeneData &gene, int K, const double *U, const double *const *cov,
                           const double *weight_sq, bool resampled, BurdenWork &burden, GeneReport &rep,
                           GeneResult &res, double *pvalue_snp)
{
    res.pvalue_acatv = acat_v(K, U, cov, gene.maf, weight_sq, pvalue_snp);
    skato_test(gene, K, U, cov, weight_sq, resampled, burden, rep, res);
}

// -spa: ACAT-V of the variants' saddlepoint p-values, which land in pvalue_snp; ratio (K) the
// factors that widen their variances. Returns whether a factor is not 1.
static bool spa_acat_v(const TestData &data, const GeneData &gene, int K, const double *U, const double *const *cov,
                       const double *weight_sq, SpaWork &spa_work, GeneResult &res, double *pvalue_snp,
                       double *ratio)
{
    acat_v(K, U, cov, gene.maf, weight_sq, pvalue_snp);
    const bool widened = spa_score_pvalues(
        data, K, U, cov, [&](int i, double *S) { carriers_dense_coded(gene.c, i, S); }, pvalue_snp, ratio, spa_work);
    res.pvalue_acatv = acat_v_of(K, pvalue_snp, cov, gene.maf, weight_sq);
    return widened;
}

bool skat_step(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &gene_work, GeneReport &rep,
               GeneResult &res)
{
    BurdenWork &work = gene_work.burden;
    const int K = static_cast<int>(gene.N_SNP);
    GeneArrays &a = work.arrays;
    a.size(K);
    double *U = a.U.data(), **cov = a.square(K), *weight_sq = a.weight_sq.data();
    int *mac = a.mac.data();
    if (work.cols.size() < static_cast<size_t>(K)) work.cols.resize(static_cast<size_t>(K));
    const int N_SKAT = skat_scores_carriers(score_null(data, work), gene.c, cfg.MAC_LB, mac, work.cols.data(), U, cov,
                                            a.null_flag.data());

    skat_weights_sq(K, gene.maf, weight_sq);
    double *pvalue_snp = nullptr;  // with -omnibus: each variant's own p-value, for the log
    bool widened = false;
    if (cfg.omnibus) {
        a.pvalue_snp.resize(static_cast<size_t>(K));
        pvalue_snp = a.pvalue_snp.data();
        if (cfg.spa) {
            a.ratio.resize(static_cast<size_t>(K));
            widened = spa_acat_v(data, gene, K, U, cov, weight_sq, work.spa_scores, res, pvalue_snp, a.ratio.data());
        } else {
            combined_tests(gene, K, U, cov, weight_sq, cfg.PERM_FLAG, work, rep, res, pvalue_snp);
        }
    }
    // -spa: the score log keeps the variances as estimated (and, with -omnibus, ends each line
    // with the variant's saddlepoint p-value); SKAT-O and SKAT take the widened ones.
    rep.append(cfg.skatlog, skat_log_block(gene.geneID, gene.gene_snpID, gene.maf, mac, U, cov, K, pvalue_snp),
               SCORE_LOG_CANNOT);
    if (cfg.spa && cfg.omnibus) {
        if (widened) spa_scale_covariance(K, a.ratio.data(), cov);
        skato_test(gene, K, U, cov, weight_sq, cfg.PERM_FLAG, work, rep, res);
    }
    if (N_SKAT == 0) return true;
    if (cfg.spa && !cfg.omnibus)
        spa_calibrate_scores(data, K, U, cov, [&](int i, double *S) { carriers_dense_coded(gene.c, i, S); },
                             work.spa_scores);

    double T = 0.0;
    int inform = 0;
    const SkatStatus status =
        ORVEL_metaPval_v2(2, K, U, cov, weight_sq, &T, &res.pvalue_skat, &inform, work.pvalues);
    if (status == SKAT_EIGEN_FAILED) {
        rep.stop("GENE " + gene.geneID + " Error: The eigenvalues of the SKAT covariance could not be computed "
                 "(out of memory).\n");
        return true;
    }
    if (status != SKAT_NOT_RUN) rep.print("\n");
    if (status == SKAT_NO_EIGENVALUE) rep.print("No Eigenvalue is bigger than 0!!");
    if (inform > 0) rep.warn("GENE %s Warning: The asymptotic SKAT p-value may not be accurate.\n", gene.geneID.c_str());
    return true;
}
