// The stages of one run, called by the driver in this order.
#pragma once

#include <string>
#include <vector>

#include "output/com_output.h"
#include "cli/config.h"
#include "context.h"

struct ResampleRun;

// Phenotype, genotype and (with the gene stage on) mapping files; the data summary.
void load_stage(RunConfig &cfg, RunData &data);
// The genotype file as messages name it: -gfile, -vcf, or the .bed of -bfile.
std::string genotype_path(const RunConfig &cfg);
// Trait-dependent defaults and the null-model fit (unless the loading stage fitted it).
void null_model_stage(RunConfig &cfg, RunData &data);
// Common variants one at a time into the single-variant result file.
void single_variant_stage(const RunConfig &cfg, RunData &data, ResampleRun &resampling);
// The gene loop into the gene result file and the score logs.
void gene_stage(const RunConfig &cfg, RunData &data, ResampleRun &resampling);

// ---- Pieces of the stages that tests call directly.

// Stops the run with a one-line message when there are no more subjects than columns of the
// design, the trait has one value for every subject, a column's sum of squares overflows, or
// a covariate is constant or a linear combination of the columns before it: no test could
// be computed, and the fit would fail or return meaningless numbers.
void check_null_model_input(const std::string &phenotype, const PhenoData &pheno);

// Stops the run with a one-line message when the fitted null model holds a non-finite value
// (naming the column the values of which are too extreme) or, for a quantitative trait, the
// covariates explain the trait exactly.
void check_null_model_result(const std::string &phenotype, const PhenoData &pheno, const NullModel &nm);

// Fits the null model ahead of the genotype file, when every check passes (silently) and the
// fit ends normally. Otherwise it keeps nothing and returns false: the null-model stage then
// fits again and stops the run at its usual place, after the messages of the loading stage.
bool fit_null_model_early(const RunConfig &cfg, RunData &data);

// Whether a common variant (by its frequency, missing rate and singular flag) is tested singly.
bool tested_singly(const RunConfig &cfg, double maf, double naRate, int singular);

// Whether the loading pass computes the single-variant results: when the stage runs without
// resampling (which needs each variant's column with the engine's batch) and the run is not
// a part of a split run (a part learns which rows are its own only once the file has been
// read through; it reads those rows again).
bool scores_in_loading_pass(const RunConfig &cfg);

// The loading pass's task that scores the common variants against the fitted null model.
class CommonScores : public RowTask {
public:
    CommonScores(const RunConfig &cfg, const PhenoData &pheno, const NullModel &nm);
    void start(int streams) override;
    bool wants(double maf, double naRate, int singular) const override;
    void take(int stream, double *values, double maf) override;
    // The results of the tested variants in file order.
    std::vector<ComResult> results();

private:
    const RunConfig &cfg_;
    const PhenoData &pheno_;
    const NullModel &nm_;
    std::vector<std::vector<ComResult>> streams_;
    std::vector<std::vector<double>> work_, spa_work_;
};

// Score test of one coded common-variant column (N values) against the null model: U, V, Z
// and the asymptotic p-value (99.0 when Z is not finite, or the column is the same for every
// subject). SZ is a work vector of D doubles. With spa_work (spa_work_size doubles, binary trait) the
// p-value is the saddlepoint one; without it (nullptr) the normal one.
ComResult test_common_variant(const PhenoData &pheno, const NullModel &nm, const double *column, double *SZ,
                              double *spa_work = nullptr);
