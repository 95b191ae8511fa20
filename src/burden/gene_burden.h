// The burden part of one gene in the gene loop: scores with the untestable-gene check, then
// the score tests of T1, T5 and (additive model) MB, with their warnings.
#pragma once

#include <vector>

#include "cli/config.h"
#include "genestep/gene_tests.h"
#include "output/gene_output.h"
#include "output/gene_report.h"
#include "input/gene_matrix.h"
#include "burden/burden.h"
#include "numeric/matrix.h"
#include "omnibus/skato.h"

// Work arrays of the gene tests, made once per thread for the gene loop and reused from gene
// to gene. The resampling of a gene reads its scores and observed statistics from here.
struct BurdenWork {
    SparseColumn S[3];              // the current gene's burden scores, nonzero entries
    std::vector<double> SZ;         // D: work row of the score statistic
    double wstat[3];                // |Z| of each burden test of the current gene
    BurdenScratch scratch;          // of the burden step
    DMat ZtZ;                       // D x D: Z'Z of the covariates, the same for every gene
    std::vector<SparseColumn> cols; // SKAT and customized-weight columns
    std::vector<double> qm, erec_w; // VT and EREC scratch
    SparseColumn S_opp[2];          // the EREC scores of one trait
    std::vector<double> spa;        // -spa: saddlepoint scratch (spa_work_size)
    std::vector<double> dense;      // -spa: N doubles, a score written out for every subject
    // -omnibus with -resample: the SKAT variants (those with a score variance) and SKAT-O's
    // quantiles on SKAT's scale (skato_quantiles), for the resampled SKAT, SKAT-O and ACAT-V.
    std::vector<int> skat_var;
    double skato_q[SKATO_GRID] = {};
    int skato_argmin = -1;
};

// The null model as the score sets take it, with the thread's Z'Z.
ScoreNull score_null(const TestData &data, const BurdenWork &work);

void init_burden_work(const RunConfig &cfg, const TestData &data, BurdenWork &work);

// Builds the scores (recoding gene.c.coded for the genetic model, filling gene.q) and the carrier counts into res.mac_fix. When no variant qualifies, queues the
// untestable-gene warning on rep and returns false: the gene gets no other test and no row.
// Otherwise scores each burden test into res (p, U, V, Z; pvalue_perm stays 99.0 for a test
// whose p-value is not computed) with the variance warning of each such test, and returns true.
bool burden_gene_tests(const RunConfig &cfg, const TestData &data, GeneData &gene, BurdenWork &work,
                       GeneReport &rep, GeneResult &res);
