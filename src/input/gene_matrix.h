// The per-gene input of the gene-level tests: genotypes as carriers, names, MAFs, thresholds,
// weights.
#pragma once

#include <string>
#include <vector>

#include "carrier/carriers.h"
#include "input/geno_source.h"
#include "input/gene_select.h"
#include "input/genotype.h"
#include "numeric/matrix.h"

// Lives from the gene's variant selection to its result row. K = N_SNP selected variants,
// in genotype-file row order. A GeneData filled again for another gene keeps its arrays when
// they have room, so maf, q and thresh may hold more slots than the gene uses.
struct GeneData {
    std::string geneID;
    long N_SNP = 0;
    std::vector<std::string> gene_snpID;  // K names
    Carriers c;   // the K variants' carriers; the burden step fills and recodes c.coded
    DVec maf;     // 0..K-1: map MAF (3 or 4 columns) or sample MAF (2 columns)
    DVec q;       // 0..K-1: filled by the burden step
    DVec thresh;  // 4-column map: the n_thresh flagged MAFs in row order; else K slots for VT
    int n_thresh = 0;
    int n_weight = 0;  // weights per variant; 0 when the gene has none
    DMat wt;           // n_weight x K: wt[s][j] = weight s of variant j
};

// Fills every member but geneID and the weights from the selection of the current gene
// (K >= 1 rows): reads only the selected genotype rows through `reader`, one variant of the
// carriers per row. With ext_thresh the flagged rows' MAFs become the thresholds. Fails when a row cannot
// be read.
void build_gene_matrix(const GenoData &geno, const GeneSelection &sel, int ext_thresh, long N,
                              GenoRows &reader, GeneData &gene);
