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
#include "spa/gene_spa.h"
#include "skat/skat.h"
#include "vt/thresholds.h"

// The arrays of one gene's SKAT, VT and customized-weight statistics, one test after the
// other, grown to the largest gene so far and reused.
struct GeneArrays {
    std::vector<double> U, weight_sq, pvalue_snp, ratio, cells;
    std::vector<int> mac, null_flag;
    std::vector<double *> rows;

    // Sizes the vectors of n entries (pvalue_snp and ratio are sized by their users).
    void size(int n)
    {
        const size_t m = static_cast<size_t>(n);
        U.resize(m), weight_sq.resize(m), mac.resize(m), null_flag.resize(m);
    }
    // An n x n matrix over the cells, row-major and 0-based as a DMat(0, n - 1, 0, n - 1);
    // its values are those left in the cells.
    double **square(int n)
    {
        const size_t m = static_cast<size_t>(n);
        cells.resize(m * m);
        rows.resize(m);
        for (size_t i = 0; i < m; i++) rows[i] = &cells[i * m];
        return rows.data();
    }
};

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
    // Scratch of the tests after the burden step, made once per thread.
    GeneArrays arrays;
    ScoreSetWork score_set;
    SkatWork pvalues;
    ThreshWork thresholds;
    SkatoWork skato;                  // -omnibus: SKAT-O's eigen and quadrature work
    SpaWork spa_scores;               // -spa: the score sets' saddlepoint scratch
    CarrierLimits limits;
};

// What the VT step leaves for the gene's resampling: the burden scores of the thresholds
// (nonzero entries), of which the informative ones are S_var[keep[0 .. N_VT-1]], in
// threshold order.
struct VtKeep {
    std::vector<SparseColumn> S_var;
    std::vector<int> keep;
    int N_VT = 0;
    const SparseColumn &row(int r) const { return S_var[static_cast<size_t>(keep[static_cast<size_t>(r)])]; }
};

// One thread's workspace of the gene tests, made once per thread and reused from gene to gene;
// every gene step takes it. The gene's resampling reads its scores and observed statistics
// from it.
struct GeneWork {
    BurdenWork burden;  // the burden scores, and the arrays every step reuses
    VtKeep vt;          // the scores of VT's informative thresholds
};

// The null model as the score sets take it, with the thread's Z'Z and scratch.
ScoreNull score_null(const TestData &data, BurdenWork &work);

// Readies the thread's workspace before its first gene.
void init_burden_work(const RunConfig &cfg, const TestData &data, GeneWork &work);

// Builds the scores (recoding gene.c.coded for the genetic model, filling gene.q) and the carrier counts into res.mac_fix. When no variant qualifies, queues the
// untestable-gene warning on rep and returns false: the gene gets no other test and no row.
// Otherwise scores each burden test into res (p, U, V, Z; pvalue_perm stays PVALUE_NOT_COMPUTED for a test
// whose p-value is not computed) with the variance warning of each such test, and returns true.
bool burden_gene_tests(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &gene_work,
                       GeneReport &rep, GeneResult &res);
