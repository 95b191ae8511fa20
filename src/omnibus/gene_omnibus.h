// The combined p-values of one gene (-omnibus).
#pragma once

#include "output/gene_output.h"

// -omnibus: the equal-weight Cauchy combination of the gene's asymptotic p-values, once
// every test has run.
void omnibus_step(GeneResult &res);

// -omnibus with -resample: the same combination of the resampling p-values the gene got,
// once its resampling is over.
void omnibus_resampled(GeneResult &res);
