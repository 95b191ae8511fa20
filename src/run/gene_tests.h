// The gene-level tests after the burden tests, in the order the gene loop runs them: SKAT,
// VT, the customized weights. Each fills its fields of the gene's result and queues its
// score-log block, console lines and warnings on the gene's report.
#pragma once

#include "cli/config.h"
#include "context.h"
#include "gene_burden.h"
#include "output/gene_output.h"
#include "output/gene_report.h"
#include "input/gene_matrix.h"
#include "numeric/matrix.h"

// What the VT step leaves for the gene's resampling: the burden scores of the thresholds
// (nonzero entries), of which the informative ones are S_var[keep[0 .. N_VT-1]], in
// threshold order.
struct VtKeep {
    std::vector<SparseColumn> S_var;
    std::vector<int> keep;
    int N_VT = 0;
    const SparseColumn &row(int r) const { return S_var[static_cast<size_t>(keep[static_cast<size_t>(r)])]; }
};

// The null model as the score sets take it, with the thread's Z'Z and scratch.
ScoreNull score_null(const RunData &data, BurdenWork &work);

// Per-variant scores of the recoded genotypes, the SNP score log, and the SKAT p-value.
void skat_step(const RunConfig &cfg, const RunData &data, const GeneData &gene, BurdenWork &work, GeneReport &rep,
               GeneResult &res);

// Thresholds (from the map, or derived), the VT statistics and log, and the VT p-value.
void vt_step(const RunConfig &cfg, const RunData &data, GeneData &gene, BurdenWork &work, GeneReport &rep,
             GeneResult &res, VtKeep &keep);

// The customized-weight statistics and log, and the maximum-test p-value; only for a gene
// with weights.
void multi_step(const RunConfig &cfg, const RunData &data, const GeneData &gene, BurdenWork &work, GeneReport &rep,
                GeneResult &res);

// -omnibus: the equal-weight Cauchy combination of the gene's asymptotic p-values, once
// every test has run.
void omnibus_step(GeneResult &res);

// -omnibus with -resample: the same combination of the resampling p-values the gene got,
// once its resampling is over.
void omnibus_resampled(GeneResult &res);

// The asymptotic maximum tests (VT, customized weights) run up to this many informative
// columns; beyond it only with -lattice, whose rules take any dimension.
inline constexpr int MAX_TEST_DIMENSION = 19;
