// The VT step of one gene in the gene loop.
#pragma once

#include "burden/gene_burden.h"
#include "genestep/gene_tests.h"

// The maximum test's p-value of n scores U with covariance cov into *p, after -spa's
// calibration of the scores (cols: their sparse columns); true when the integrator says the
// p-value may not be accurate. VT and the customized weights share it.
bool max_test_step(const RunConfig &cfg, const TestData &data, BurdenWork &work, int n, double *U, double **cov,
                   const SparseColumn *cols, double *p);

// Thresholds (from the map, or derived), the VT statistics and log, and the VT p-value.
// Always true: the gene goes on to the next test.
bool vt_step(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &gene_work, GeneReport &rep,
             GeneResult &res);
