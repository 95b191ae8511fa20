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
#include "output/run_summary.h"

// The null model of the trait on the covariates, fitted once before the tests. N subjects,
// D columns of z.
struct NullModel {
    DVec centerY;         // N: residuals y - fitted mean
    DVec v;               // N: binary trait, variance weights p(1 - p)
    double SigmaSQ = 0.0; // quantitative trait: residual variance, divisor N
    DMat Iz;              // D x D: inverse of Z'WZ (binary) or of Z'Z (quantitative)
    DVec pY;              // N: binary trait with covariates, fitted probabilities
    DVec mu;              // N: binary trait, fitted probabilities y - centerY (saddlepoint p-values)
    DVec mleZ;            // D: coefficients (binary; quantitative with resampling and D = 1)
    // Quantitative trait with resampling on: the standardized trait and its null fit, from
    // which resampled traits are built.
    DVec scaleY;          // N: (y - mean) / sd
    DVec centerY_scale;   // N: residuals of scaleY on z
    double SigmaSQ_scale = 0.0;
    DVec RY;              // N: the same residuals as computed by linearResidual
    DVec addZ;            // N: fitted values scaleY - centerY_scale
};

struct RunData {
    // Loading stage: phenotype data, genotype summaries and row offsets, gene map.
    PhenoData pheno;
    GenoData geno;
    std::unique_ptr<GenoSource> source;  // where the tests read genotype rows
    GeneMap map;  // read only when the gene-level stage runs
    WeightIndex weights;  // opened and checked with the map when a weight file is in force
    // Null-model stage (or the loading stage, ahead of the genotype file).
    NullModel null;
    int null_not_converged = -1;  // logistic fits that stopped without converging; -1 before the fit
    // The single-variant results, in file order of the tested variants, when the loading pass
    // computed them.
    std::optional<std::vector<ComResult>> common_scores;
    // Result arrays of the gene stage.
    // Figures for the closing summary, counted by the test stages.
    RunSummary summary;
};
