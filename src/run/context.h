// Run-wide data the stages hand to each other. Each stage owns the members it fills.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "output/com_output.h"

#include "cli/config.h"
#include "input/gene_map.h"
#include "input/geno_source.h"
#include "input/genotype.h"
#include "input/phenotype.h"
#include "input/weight_file.h"
#include "numeric/matrix.h"
#include "genestep/gene_tests.h"
#include "nullmodel/model.h"
#include "output/run_summary.h"

// The members of TestData: pheno and map from the loading stage, null from the null-model stage
// (or the loading stage, ahead of the genotype file).
struct RunData : TestData {
    // Loading stage: genotype summaries and row offsets.
    GenoData geno;
    std::unique_ptr<GenoSource> source;  // where the tests read genotype rows
    WeightIndex weights;  // opened and checked with the map when a weight file is in force
    // Null-model stage.
    int null_not_converged = -1;  // logistic fits that stopped without converging; -1 before the fit
    // The single-variant results, in file order of the tested variants, when the loading pass
    // computed them.
    std::optional<std::vector<ComResult>> common_scores;
    // Result arrays of the gene stage.
    // Figures for the closing summary, counted by the test stages.
    RunSummary summary;
};
