// The stages of one run, called by the driver in this order.
#pragma once

#include <string>

#include "config.h"
#include "context.h"

struct ResampleRun;

// Phenotype, genotype and (with the gene stage on) mapping files; the data summary.
void load_stage(RunConfig &cfg, RunData &data);
// The genotype file as messages name it: -gfile, -vcf, or the .bed of -bfile.
std::string genotype_path(const RunConfig &cfg);
// Trait-dependent defaults and the null-model fit.
void null_model_stage(RunConfig &cfg, RunData &data);
// Common variants one at a time into the single-variant result file.
void single_variant_stage(const RunConfig &cfg, RunData &data, ResampleRun &resampling);
// The gene loop into the gene result file and the score logs.
void gene_stage(const RunConfig &cfg, RunData &data, ResampleRun &resampling);

// ---- Pieces of the stages that tests call directly.

struct ComResult;

// Stops the run with a one-line message when there are no more subjects than columns of the
// design, the trait has one value for every subject, a column's sum of squares overflows, or
// a covariate is constant or a linear combination of the columns before it: no test could
// be computed, and the fit would fail or return meaningless numbers.
void check_null_model_input(const std::string &phenotype, const PhenoData &pheno);

// Stops the run with a one-line message when the fitted null model holds a non-finite value
// (naming the column the values of which are too extreme) or, for a quantitative trait, the
// covariates explain the trait exactly.
void check_null_model_result(const std::string &phenotype, const PhenoData &pheno, const NullModel &nm);

// Allocates and fits the null model of the loaded trait (with the standardized-trait pieces
// when perm_flag is set). Prints nothing; returns how many logistic fits stopped without
// converging, for each of which the stage prints its warning.
int fit_null_model(const PhenoData &pheno, int perm_flag, NullModel &nm);

// Score test of one coded common-variant column (N values) against the null model: U, V, Z
// and the asymptotic p-value (99.0 when Z is not finite, or the column is the same for every
// subject). SZ is a work vector of D doubles.
ComResult test_common_variant(const PhenoData &pheno, const NullModel &nm, const double *column, double *SZ);
