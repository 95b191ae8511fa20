// Selection of one gene's variants from the sorted map and the genotype summaries.
#pragma once

#include <vector>

#include "input/gene_map.h"
#include "input/genotype.h"
#include "numeric/matrix.h"

// Genotype rows by name, built once: for every map row the first genotype row with its
// variant name, and for every genotype row the next row with the same name.
struct VariantIndex {
    std::vector<long> map_first;  // per map row, -1 when the name is not in the genotype file
    std::vector<long> next_same;  // per genotype row, -1 after the last row with that name
};

void index_map_variants(const GeneMap &map, const GenoData &geno, VariantIndex &index);

// The marks of the current gene. genek_index and thresh_index span all M genotype rows and
// are zero outside the gene; only the rows marked for a gene are cleared before the next.
struct GeneSelection {
    DVec genek_index;        // 0..M-1: MAF with which row r enters the gene, 0 when not selected
    IVec thresh_index;       // 0..M-1 (4-column map only): threshold flag of each selected row
    std::vector<long> rows;  // the selected rows, ascending
    int n_thresh = 0;        // selected rows whose threshold flag is set (4-column map)
};

// Allocates the zero marks for M genotype rows.
void init_gene_selection(long M, int ext_thresh, GeneSelection &sel);

// Selects the variants of gene g (rows gene_start[g] .. gene_start[g+1]-1 of the map).
// Each map row that passes the test of its map form takes the first genotype row with its
// name that passes the per-row conditions; a variant named twice keeps the MAF (and flag)
// of its last accepted map row. Clears the previous gene's marks first; fills sel and
// returns K, the number of selected rows.
long select_gene_variants(const GeneMap &map, long g, const GenoData &geno, const VariantIndex &index,
                          double MAF_UB, double NA_UB, GeneSelection &sel);
