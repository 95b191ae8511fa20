// Single-variant analysis of common variants.
#pragma once

#include "nullmodel/genetic_model.h"

// Codes the genotype column g (N values: allele counts or dosages, -1 for missing) of a
// common variant in place for the genetic model, filling missing values from the coded-allele
// frequency m:
//   additive:  every negative value becomes 2m;
//   dominant:  a value above 0 becomes 1; a value of exactly -1 becomes 1 - (1 - m)^2;
//   recessive: a value above 1 becomes 1, a value of exactly 1 becomes 0, a value of exactly
//              -1 becomes m^2 (so 0 and dosages between 0 and 1 stay).
void code_common_variant(double *g, long N, double m, GeneticModel model);
