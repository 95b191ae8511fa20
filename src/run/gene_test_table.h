// The gene-level tests as the gene stage runs them: one table, one line per test, in the order
// the tests run on a gene (and so the order of their score-log blocks, console lines and
// warnings). A new test is a folder with its kernel and its gene step, and a line here.
#pragma once

#include "burden/gene_burden.h"
#include "cli/config.h"
#include "genestep/gene_tests.h"
#include "input/gene_matrix.h"
#include "output/gene_output.h"
#include "output/gene_report.h"
#include "vt/gene_vt.h"

// One gene-level test: the table names its gene step and its helpers directly, as every step
// takes the thread's GeneWork (burden/gene_burden.h). `prepare` and `report` may be null.
struct GeneTest {
    const char *name;
    // Whether the run asks for the test.
    bool (*wanted)(const RunConfig &cfg);
    // Readies the thread's workspace, once per thread before its first gene.
    void (*prepare)(const RunConfig &cfg, const TestData &data, GeneWork &work);
    // Tests one gene: fills the test's fields of res and queues its log block, console lines
    // and warnings on rep. False when the gene can be tested no further: it gets no row.
    bool (*test)(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &work, GeneReport &rep,
                 GeneResult &res);
    // Once the gene's resampling p-values are in res (a gene resampled to the end).
    void (*report)(GeneResult &res);
};

// The thread's workspace for the tests the run asks for.
void prepare_gene_work(const RunConfig &cfg, const TestData &data, GeneWork &work);
// The tests the run asks for on one gene with selected variants, in table order. False when
// the gene cannot be tested (it then gets no row).
bool run_gene_tests(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &work, GeneReport &rep,
                    GeneResult &res);
// What the tests add once the gene's resampling p-values are in res.
void report_gene_tests(const RunConfig &cfg, GeneResult &res);
