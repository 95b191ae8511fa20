// The burden part of one gene in the gene loop: scores with the untestable-gene check, then
// the score tests of T1, T5 and (additive model) MB, with their warnings.
#pragma once

#include <vector>

#include "config.h"
#include "context.h"
#include "gene_output.h"
#include "gene_report.h"
#include "input/gene_matrix.h"
#include "numeric/matrix.h"

// Work arrays of the burden tests, allocated once for the gene loop. The resampling of a gene
// reads its scores and observed statistics from here.
struct BurdenWork {
    DMat S;             // N_FIX x N: the current gene's burden scores
    DMat SZ;            // N_FIX x D: work rows of the score statistic
    double wstat[3];    // |Z| of each burden test of the current gene
    std::vector<double> spa;  // -spa: 2 N + D doubles of saddlepoint scratch
};

void init_burden_work(const RunConfig &cfg, long N, long D, BurdenWork &work);

// Copies gene.x to gene.x0, builds the scores (recoding gene.x for the genetic model, filling
// gene.q) and the carrier counts into res.mac_fix. When no variant qualifies, queues the
// untestable-gene warning on rep and returns false: the gene gets no other test and no row.
// Otherwise scores each burden test into res (p, U, V, Z; pvalue_perm stays 99.0 for a test
// whose p-value is not computed) with the variance warning of each such test, and returns true.
bool burden_gene_tests(const RunConfig &cfg, const RunData &data, GeneData &gene, BurdenWork &work,
                       GeneReport &rep, GeneResult &res);
