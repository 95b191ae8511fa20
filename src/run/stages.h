// The stages of one run, called by the driver in this order.
#pragma once

#include "config.h"
#include "context.h"

// Phenotype, genotype and (with the gene stage on) mapping files; the data summary.
void load_stage(RunConfig &cfg, RunData &data);
// Trait-dependent defaults and the null-model fit.
void null_model_stage(RunConfig &cfg, RunData &data);
// Common variants one at a time into the single-variant result file.
void single_variant_stage(const RunConfig &cfg, RunData &data);
// The gene loop into the gene result file and the score logs.
void gene_stage(const RunConfig &cfg, RunData &data);
