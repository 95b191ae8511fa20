/*
 * Scores common variants one at a time against the fitted null model during the genotype loading
 * pass. start() must run first, as it sizes the results and work vectors per stream; wants() then
 * filters variants, take() codes and tests a column, and results() joins what the streams
 * collected. take() writes only to the slots of its own stream, so different streams share no work
 * vectors.
 */
#include "common_variant.h"

#include <cmath>

#include "nullmodel/nullmodel.h"
#include "numeric/pvalue.h"
#include "single/single.h"
#include "spa/gene_spa.h"
#include "spa/spa.h"

ComResult test_common_variant(const PhenoData &pheno, const NullModel &nm, const double *column, double *SZ,
                              double *spa_work)
{
    const int N = static_cast<int>(pheno.NROW), D = static_cast<int>(pheno.NCOL);
    ComResult r;
    if (pheno.BINARY_Y)
        r.Z = score_stat(N, D, pheno.y, column, pheno.z.get(), nm.centerY, nm.v, nm.Iz.get(), SZ, &r.U, &r.V);
    else
        r.Z = score_stat_quanTrait(N, D, pheno.y, column, pheno.z.get(), nm.centerY, nm.SigmaSQ, nm.Iz.get(), SZ,
                                   &r.U, &r.V);
    // A column that is the same for every subject (say, every subject a carrier under the
    // dominant model) is never scored.
    if (constant_variable(N, column)) r.Z = std::nan("");
    // Computed after the constant-column check, so that the NaN reaches it and yields
    // PVALUE_NOT_COMPUTED.
    r.pvalue = asymptotic_pvalue(r.Z);
    // One allocation serves as two work areas, the second starting spa_scratch_size doubles in.
    if (spa_work)
        r.pvalue = spa_score_pvalue(N, D, column, pheno.z.get(), nm.Iz.get(), SZ, nm.mu, r.U, r.V, r.pvalue,
                                    spa_work + spa_scratch_size(N, nm.spa_groups.view().n), spa_work,
                                    nm.spa_groups.view());
    return r;
}

// A frequency equal to MAF_C is left out, while a missing rate equal to NA_UB still passes.
bool tested_singly(const RunConfig &cfg, double maf, double naRate, int singular)
{
    // Only common, called and polymorphic variants are tested; the others leave no trace.
    // (A variant with no call has a NaN frequency and fails the first test.)
    return maf > cfg.MAF_C && naRate <= cfg.NA_UB && singular == 0;
}

CommonScores::CommonScores(const RunConfig &cfg, const PhenoData &pheno, const NullModel &nm)
    : cfg_(cfg), pheno_(pheno), nm_(nm)
{
}

void CommonScores::start(int streams)
{
    streams_.assign(static_cast<size_t>(streams), {});
    work_.assign(static_cast<size_t>(streams), std::vector<double>(static_cast<size_t>(pheno_.NCOL)));
    if (cfg_.spa)
        spa_work_.assign(static_cast<size_t>(streams), std::vector<double>(spa_work_size(pheno_, nm_)));
}

bool CommonScores::wants(double maf, double naRate, int singular) const
{
    return tested_singly(cfg_, maf, naRate, singular);
}

void CommonScores::take(int stream, double *values, double maf)
{
    const size_t k = static_cast<size_t>(stream);
    // Coding overwrites the caller's column and must come first, since the test expects coded
    // values with the gaps filled.
    code_common_variant(values, pheno_.NROW, maf, cfg_.MODEL);
    streams_[k].push_back(
        test_common_variant(pheno_, nm_, values, work_[k].data(), cfg_.spa ? spa_work_[k].data() : nullptr));
}

std::vector<ComResult> CommonScores::results()
{
    std::vector<ComResult> all;
    // Joining by stream number gives file order as long as lower streams hold earlier rows.
    for (std::vector<ComResult> &s : streams_) {
        all.insert(all.end(), s.begin(), s.end());
        // Emptied once copied, so a second call does not return the same results again.
        s = {};
    }
    return all;
}
