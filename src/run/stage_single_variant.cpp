// The single-variant stage: every common variant of the genotype file, one at a time, scored
// against the null model, one row per tested variant in file order.
#include <cmath>
#include <cstdio>

#include "com_output.h"
#include "input_files.h"
#include "kill.h"
#include "nullmodel/nullmodel.h"
#include "progress.h"
#include "resampling.h"
#include "single/single.h"
#include "stages.h"
#include "warnings.h"

ComResult test_common_variant(const PhenoData &pheno, const NullModel &nm, const double *column, double *SZ)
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
    r.pvalue = asymptotic_pvalue(r.Z);
    return r;
}

void single_variant_stage(const RunConfig &cfg, RunData &data, ResampleRun &resampling)
{
    // With resampling on the file carries the P-value_R column; a variant whose resampling
    // p-value was not computed shows "NA" there.
    const int perm_column = cfg.PERM_FLAG;
    const long N = data.pheno.NROW, D = data.pheno.NCOL;
    const GenoData &geno = data.geno;

    create_com_output(cfg.output_com, perm_column);
    std::unique_ptr<GenoRows> reader = data.source->open_rows();
    if (!reader) {
        // No row has been read yet, so the variant name is empty.
        std::printf("SNP %s Error: Cannot open genotype file '%s'.\n", "", genotype_path(cfg).c_str());
        kill_KOVRA();
    }

    DVec column(0, N - 1), SZ(0, D - 1);
    Progress progress("Single-variant tests", geno.NROW, "variants", cfg.progress);
    for (long k = 0; k < geno.NROW; k++) {
        progress.step(k);
        // Only common, called and polymorphic variants are tested; the others leave no trace.
        // (A variant with no call has a NaN frequency and fails the first test.)
        if (!(geno.maf[k] > cfg.MAF_C && geno.naRate[k] <= cfg.NA_UB && geno.singular[k] == 0)) continue;
        stop_on_fault(reader->read(k, column));
        code_common_variant(column, N, geno.maf[k], cfg.MODEL);
        ComResult r = test_common_variant(data.pheno, data.null, column, SZ);
        if (r.pvalue == PVALUE_NOT_COMPUTED)
            warn("SNP %s Warning: Variance estimate=0 for observed test statistic, so the p-value cannot be "
                 "calculated.\n",
                 geno.snpID[k].c_str());
        else if (cfg.PERM_FLAG)
            r.pvalue_perm = variant_resampling(data, resampling, geno.snpID[k], column, r.Z);
        append_com_row(cfg.output_com, geno.snpID[k], r, perm_column);
        data.summary.variant(geno.snpID[k], r, perm_column);
    }
}
