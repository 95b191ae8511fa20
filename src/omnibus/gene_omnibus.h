// The combined p-values of one gene (-omnibus).
#pragma once

#include "genestep/gene_tests.h"
#include "output/gene_output.h"

// -omnibus: the equal-weight Cauchy combination of the gene's asymptotic p-values, once
// every test has run. Always true: the gene keeps its row.
bool omnibus_step(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &work, GeneReport &rep,
                  GeneResult &res);

// -omnibus with -resample: the same combination of the resampling p-values the gene got,
// once its resampling is over.
void omnibus_resampled(GeneResult &res);
