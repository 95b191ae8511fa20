// The VT step of one gene in the gene loop.
#pragma once

#include "burden/gene_burden.h"
#include "genestep/gene_tests.h"

// What the VT step leaves for the gene's resampling: the burden scores of the thresholds
// (nonzero entries), of which the informative ones are S_var[keep[0 .. N_VT-1]], in
// threshold order.
struct VtKeep {
    std::vector<SparseColumn> S_var;
    std::vector<int> keep;
    int N_VT = 0;
    const SparseColumn &row(int r) const { return S_var[static_cast<size_t>(keep[static_cast<size_t>(r)])]; }
};

// The maximum test's p-value of n scores U with covariance cov into *p, after -spa's
// calibration of the scores (cols: their sparse columns); true when the integrator says the
// p-value may not be accurate. VT and the customized weights share it.
bool max_test_step(const RunConfig &cfg, const TestData &data, BurdenWork &work, int n, double *U, double **cov,
                   const SparseColumn *cols, double *p);

// Thresholds (from the map, or derived), the VT statistics and log, and the VT p-value.
void vt_step(const RunConfig &cfg, const TestData &data, GeneData &gene, BurdenWork &work, GeneReport &rep,
             GeneResult &res, VtKeep &keep);
