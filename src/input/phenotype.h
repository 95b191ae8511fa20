// Phenotype file: trait, design matrix with intercept, trait type.
#pragma once

#include <string>

#include "numeric/matrix.h"

struct PhenoData {
    long NROW = 0;    // N subjects, in file order everywhere
    long NCOL = 0;    // P columns of z: intercept plus covariates
    DVec y;           // 0..N-1; exactly 0.0/1.0 for a binary trait
    DMat z;           // N x P, column 0 = 1.0
    int BINARY_Y = 0;
};

// Reads the phenotype file with its progress lines; bad input stops the run.
void load_phenotype(const std::string &path, PhenoData &out);
