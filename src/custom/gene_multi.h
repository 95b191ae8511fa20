// The customized-weight step of one gene in the gene loop.
#pragma once

#include "burden/gene_burden.h"
#include "genestep/gene_tests.h"

// The customized-weight statistics and log, and the maximum-test p-value; only for a gene
// with weights. Always true: the gene goes on to the next test.
bool multi_step(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &gene_work, GeneReport &rep,
                GeneResult &res);
