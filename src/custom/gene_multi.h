// The customized-weight step of one gene in the gene loop.
#pragma once

#include "burden/gene_burden.h"
#include "genestep/gene_tests.h"

// The customized-weight statistics and log, and the maximum-test p-value; only for a gene
// with weights.
void multi_step(const RunConfig &cfg, const TestData &data, const GeneData &gene, BurdenWork &work, GeneReport &rep,
                GeneResult &res);
