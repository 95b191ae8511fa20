// Per-variant summaries of the genotypes, whatever file they come from (see geno_source.h).
#pragma once

#include <string>
#include <vector>

#include "numeric/matrix.h"

struct GenoData {
    long NROW = 0;                    // M variants, identified by 0-based row
    std::vector<std::string> snpID;   // geno_snpID
    DVec maf;                         // geno_maf: coded-allele frequency, never folded
    DVec naRate;                      // geno_naRate
    IVec singular;                    // geno_singular: all non-missing values equal
    long samples_left_out = -1;       // VCF and PLINK: samples without a phenotype; -1 for text
};
