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

// Whether the loading pass computes the single-variant results: when the stage runs without
// resampling (which needs each variant's column with the engine's batch) and the run is not
// a part of a split run (a part learns which rows are its own only once the file has been
// read through; it reads those rows again).
bool scores_in_loading_pass(const RunConfig &cfg);
