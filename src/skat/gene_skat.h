// The SKAT step of one gene in the gene loop (with -omnibus, SKAT-O and ACAT-V too).
#pragma once

#include "burden/gene_burden.h"
#include "genestep/gene_tests.h"

// Per-variant scores of the recoded genotypes, the SNP score log, and the SKAT p-value.
void skat_step(const RunConfig &cfg, const TestData &data, const GeneData &gene, BurdenWork &work, GeneReport &rep,
               GeneResult &res);
