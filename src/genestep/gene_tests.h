// What the gene-level tests share. Each test's folder holds its gene step (burden/gene_burden.h,
// skat/gene_skat.h, vt/gene_vt.h, custom/gene_multi.h, omnibus/gene_omnibus.h), which the gene
// stage runs in the order of its table (run/gene_test_table.cpp): each fills its fields of the
// gene's result and queues its score-log block, console lines and warnings on the gene's report.
#pragma once

#include "cli/config.h"
#include "input/gene_map.h"
#include "input/gene_matrix.h"
#include "input/phenotype.h"
#include "nullmodel/model.h"
#include "numeric/matrix.h"
#include "output/gene_output.h"
#include "output/gene_report.h"

// One thread's workspace of the gene tests, which every gene step takes (burden/gene_burden.h).
struct GeneWork;

// What the tests read of the run: the phenotypes, the gene map and the fitted null model.
struct TestData {
    PhenoData pheno;
    GeneMap map;  // read only when the gene-level stage runs
    NullModel null;
};

// The asymptotic maximum tests (VT, customized weights) run up to this many informative
// columns; beyond it only with -lattice, whose rules take any dimension.
inline constexpr int MAX_TEST_DIMENSION = 19;
