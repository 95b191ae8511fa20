// The SKAT step of one gene in the gene loop (with -omnibus, SKAT-O and ACAT-V too).
#pragma once

#include "burden/gene_burden.h"
#include "genestep/gene_tests.h"

// Per-variant scores of the recoded genotypes, the SNP score log, and the SKAT p-value.
// Always true: the gene goes on to the next test.
bool skat_step(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &gene_work, GeneReport &rep,
               GeneResult &res);
