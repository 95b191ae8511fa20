// Genotype file: per-variant summaries and the byte offset of every row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/matrix.h"

struct GenoData {
    long NROW = 0;                    // M variants, identified by 0-based row
    std::vector<std::string> snpID;   // geno_snpID
    DVec maf;                         // geno_maf: coded-allele frequency, never folded
    DVec naRate;                      // geno_naRate
    IVec singular;                    // geno_singular: all non-missing values equal
    std::vector<uint64_t> row_offset; // byte offset of the start of each row
};

// Reads the genotype file (N = subjects of the phenotype file) with its progress lines.
void load_genotype(const std::string &path, long N, GenoData &out);
