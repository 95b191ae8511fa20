// Phenotype file: trait, design matrix with intercept, trait type.
#pragma once

#include <string>
#include <vector>

#include "numeric/error.h"

#include "numeric/matrix.h"

struct PhenoData {
    long NROW = 0;    // N subjects, in file order everywhere
    long NCOL = 0;    // P columns of z: intercept plus covariates
    DVec y;           // 0..N-1; exactly 0.0/1.0 for a binary trait
    DMat z;           // N x P, column 0 = 1.0
    int BINARY_Y = 0;
    std::vector<std::string> ID;  // first column: matched to the samples of VCF and PLINK files
};

// Reads the phenotype file; fails on bad input.
void read_phenotype(const std::string &path, PhenoData &out);
