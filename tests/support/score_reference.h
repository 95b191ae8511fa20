// An independent score test in matrix form, computed with GSL (least squares and iteratively
// reweighted least squares), to check the null-model and score code against. Also seeded
// data sets for such checks.
#pragma once

#include <cstdint>
#include <vector>

#include "input/phenotype.h"
#include "nullmodel/genetic_model.h"

// N subjects, z with the intercept and D - 1 normal covariates, and a trait that depends on
// them: Bernoulli through a logistic link when binary, else normal. The same seed gives the
// same data.
PhenoData make_trait(uint64_t seed, long N, long D, bool binary);

// Genotypes of one variant: Binomial(2, maf) counts, a share na_rate of them -1 (missing).
std::vector<double> make_genotypes(uint64_t seed, long N, double maf, double na_rate);

// A common variant's genotypes g (-1 for missing) coded for the genetic model written out
// directly: missing values get their expectation under the coded-allele frequency m.
std::vector<double> reference_coding(const std::vector<double> &g, double m, GeneticModel model);

// Null-model coefficients: least squares (quantitative) or the logistic maximum-likelihood
// fit by IRLS run to machine precision (binary).
std::vector<double> ref_null_coefficients(const PhenoData &t);

// Logistic coefficients where the program's own fit stops: IRLS (that is, Newton) steps from
// the intercept-only start log(ybar / (1 - ybar)), a step halved up to 15 times while the
// log-likelihood falls, stopped once the log-likelihood changes by less than 1e-8 relative.
// The exact maximum lies up to a few 1e-8 away; stopping where the program stops keeps the
// comparison of whole runs at rounding level.
std::vector<double> ref_logistic_as_fitted(const PhenoData &t);

struct RefScore {
    double U, V, Z, p;
};

// Score test of the variable S (N values, no missing) against the null model of t:
// U = S'(y - fitted) (divided by the residual variance with divisor N for a quantitative
// trait), V = the weighted residual sum of squares of S regressed on z (same divisor),
// Z = U / sqrt(V), p = the two-sided normal tail of Z.
RefScore ref_score_test(const PhenoData &t, const std::vector<double> &S);
// The same with the null-model coefficients b given (from ref_null_coefficients or
// ref_logistic_as_fitted).
RefScore ref_score_test_at(const PhenoData &t, const std::vector<double> &b, const std::vector<double> &S);

// |a - b| <= rel * |b|, or both NaN.
bool close_rel(double a, double b, double rel);
