// Gene-variant mapping file: rows sorted by gene name, genes as runs of equal names.
#pragma once

#include <string>
#include <vector>

#include "numeric/error.h"
#include "numeric/matrix.h"

struct GeneMap {
    long NROW = 0;                    // map_NROW: R rows
    std::vector<std::string> geneID;  // map_geneID, sorted by gene name
    std::vector<std::string> snpID;   // map_snpID
    DVec maf;                         // map_maf, 0..R-1: only with 3 or 4 columns
    IVec thresh;                      // map_thresh, 0..R-1: only with 4 columns (0 or 1)
    int maf_flag = 1;                 // 1: the MAFs of the gene tests are sample MAFs
    int EXT_THRESH = 0;               // 1: the VT thresholds come from the map
    long N_GENE = 0;                  // G
    std::vector<long> gene_start;     // first row of gene g; gene_start[G] = R
};

// Reads the mapping file. Bad input fails with a message naming the file and line: no rows,
// fewer than two or more than four columns, lines with differing column counts, an empty field, a name over 255 characters, a MAF that is not a
// finite number, a threshold flag other than 0 or 1.
void read_mapping(const std::string &path, GeneMap &out);

// Stable sort of the R parallel map columns by gene name in byte order; the rows of one gene
// keep their file order. map_maf and map_thresh may be null when the map lacks them.
void StringSort_map(int R, std::vector<std::string> &map_geneID, std::vector<std::string> &map_snpID,
                    double *map_maf, int *map_thresh);

// Fills N_GENE and gene_start from the sorted gene names (R >= 1).
void find_genes(GeneMap &map);
