// The null model of the trait on the covariates (logistic for a binary trait, linear for a
// quantitative one): its type, its one fit, and the checks of the data it is fitted on and of
// the values it comes out with.
#pragma once

#include <string>

#include "input/phenotype.h"
#include "numeric/matrix.h"
#include "nullmodel/spa_groups.h"

// The null model of the trait on the covariates, fitted once before the tests. N subjects,
// D columns of z.
struct NullModel {
    DVec centerY;         // N: residuals y - fitted mean
    DVec v;               // N: binary trait, variance weights p(1 - p)
    double SigmaSQ = 0.0; // quantitative trait: residual variance, divisor N
    DMat Iz;              // D x D: inverse of Z'WZ (binary) or of Z'Z (quantitative)
    DVec pY;              // N: binary trait with covariates, fitted probabilities
    DVec mu;              // N: binary trait, fitted probabilities y - centerY (saddlepoint p-values)
    SpaGroups spa_groups; // -spa: subjects of equal covariates and mu, when they are few groups
    DVec mleZ;            // D: coefficients (binary; quantitative with resampling and D = 1)
    // Quantitative trait with resampling on: the standardized trait and its null fit, from
    // which resampled traits are built.
    DVec scaleY;          // N: (y - mean) / sd
    DVec centerY_scale;   // N: residuals of scaleY on z
    double SigmaSQ_scale = 0.0;
    DVec RY;              // N: the same residuals as computed by linearResidual
    DVec addZ;            // N: fitted values scaleY - centerY_scale
};

// Allocates and fits the null model of the loaded trait (with the standardized-trait pieces
// when perm_flag is set, and the saddlepoint groups with spa). Prints nothing; returns how many
// logistic fits stopped without converging, for each of which the stage prints its warning.
int fit_null_model(const PhenoData &pheno, int perm_flag, NullModel &nm, bool spa = false);

// The checks of check_null_model_input and check_null_model_result without stopping: the
// line the run would stop with, or "".
std::string null_model_input_fault(const std::string &phenotype, const PhenoData &pheno);
std::string null_model_result_fault(const std::string &phenotype, const PhenoData &pheno, const NullModel &nm);
