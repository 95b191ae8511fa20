// Run-wide data the stages hand to each other. Each stage owns the members it fills.
#pragma once

#include "config.h"
#include "input/gene_map.h"
#include "input/genotype.h"
#include "input/phenotype.h"

struct RunData {
    // Loading stage: phenotype data, genotype summaries and row offsets, gene map.
    PhenoData pheno;
    GenoData geno;
    GeneMap map;  // read only when the gene-level stage runs
    // Null-model stage: residuals, variance weights, inverse information, coefficients.
    // Result arrays of the single-variant and gene stages.
};
