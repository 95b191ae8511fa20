// Checks around the null-model fit: inputs that admit no test, and values whose size the
// fit cannot carry. Each gives the one line, naming the phenotype file, that stops the run.
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "model.h"
#include "nullmodel.h"
#include "numeric/vformat.h"

// Column j of the design (0 the trait, k >= 1 covariate k) as the phenotype file numbers it:
// the identifier is column 1, the trait column 2.
static std::string column_name(long j)
{
    if (j == 0) return "column 2 (the trait)";
    return "column " + std::to_string(j + 2) + " (covariate " + std::to_string(j) + ")";
}

// The message of a check, formatted like printf.
__attribute__((format(printf, 1, 2))) static std::string message(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string text = vformat(fmt, ap);
    va_end(ap);
    return text;
}

static std::string extreme_column_fault(const std::string &phenotype, long j)
{
    return message("Error: Phenotype file '%s', %s: values too extreme in magnitude for the null model; "
                   "rescale this column.\n",
                   phenotype.c_str(), column_name(j).c_str());
}

// Value i of design column j (0 the trait, k >= 1 covariate k).
static double value(const PhenoData &pheno, long i, long j) { return j == 0 ? pheno.y[i] : pheno.z[i][j]; }

// The first column whose sum of squares overflows, or underflows while a value is not 0, or
// -1. Every cross product of two columns is then finite too (Cauchy-Schwarz), and no column
// vanishes from Z'Z by rounding.
static long extreme_column(const PhenoData &pheno)
{
    for (long j = 0; j < pheno.NCOL; j++) {
        double ss = 0.0;
        bool nonzero = false;
        for (long i = 0; i < pheno.NROW; i++) {
            ss += value(pheno, i, j) * value(pheno, i, j);
            nonzero = nonzero || value(pheno, i, j) != 0.0;
        }
        if (!std::isfinite(ss) || (nonzero && ss < DBL_MIN)) return j;
    }
    return -1;
}

std::string null_model_input_fault(const std::string &phenotype, const PhenoData &pheno)
{
    const long N = pheno.NROW, D = pheno.NCOL;
    if (N <= D)
        return message("Error: Phenotype file '%s' has %ld subjects and %ld covariates: the null model needs more "
                       "subjects than covariates plus one (the intercept).\n",
                       phenotype.c_str(), N, D - 1);
    if (constant_variable(static_cast<int>(N), pheno.y))
        return message("Error: The trait has the same value for every subject in phenotype file '%s'.\n",
                       phenotype.c_str());
    long big = extreme_column(pheno);
    if (big >= 0) return extreme_column_fault(phenotype, big);
    long j = dependent_column(N, D, pheno.z);
    if (j > 0)
        return message("Error: Covariate %ld in phenotype file '%s' is constant or a linear combination "
                       "of the intercept and the covariates before it.\n",
                       j, phenotype.c_str());
    return "";
}

static bool all_finite(const double *x, long n)
{
    for (long i = 0; i < n; i++)
        if (!std::isfinite(x[i])) return false;
    return true;
}

// The covariate with the largest absolute value: the likely cause of a non-finite design
// quantity once every sum of squares is known to be finite.
static long largest_covariate(const PhenoData &pheno)
{
    long best = 1;
    double top = -1.0;
    for (long j = 1; j < pheno.NCOL; j++)
        for (long i = 0; i < pheno.NROW; i++)
            if (std::fabs(pheno.z[i][j]) > top) top = std::fabs(pheno.z[i][j]), best = j;
    return best;
}

// Below this share of the trait's mean square the residual variance is rounding noise: the
// covariates explain the trait exactly, and every score would divide by that noise.
static constexpr double RESIDUAL_SHARE_MIN = 1e-20;

std::string null_model_result_fault(const std::string &phenotype, const PhenoData &pheno, const NullModel &nm)
{
    const long N = pheno.NROW, D = pheno.NCOL;
    bool design_ok = all_finite(nm.Iz[0], D * D) && all_finite(nm.mleZ, D) && all_finite(nm.centerY, N);
    if (pheno.BINARY_Y) {
        design_ok = design_ok && all_finite(nm.v, N) && (D == 1 || all_finite(nm.pY, N));
        if (!design_ok) return extreme_column_fault(phenotype, D > 1 ? largest_covariate(pheno) : 0);
        return "";
    }
    if (!all_finite(nm.Iz[0], D * D)) return extreme_column_fault(phenotype, largest_covariate(pheno));
    double y_square = 0.0;
    for (long i = 0; i < N; i++) y_square += pheno.y[i] * pheno.y[i] / N;
    bool trait_ok = all_finite(nm.centerY, N) && std::isfinite(nm.SigmaSQ) &&
                    all_finite(nm.mleZ, D);
    if (nm.scaleY)
        trait_ok = trait_ok && all_finite(nm.scaleY, N) && all_finite(nm.centerY_scale, N) &&
                   all_finite(nm.RY, N) && all_finite(nm.addZ, N) && std::isfinite(nm.SigmaSQ_scale);
    if (!trait_ok) return extreme_column_fault(phenotype, 0);
    if (!(nm.SigmaSQ > RESIDUAL_SHARE_MIN * y_square))
        return message("Error: The trait in phenotype file '%s' is a linear combination of the intercept and the "
                       "covariates: no residual variance is left to test against.\n",
                       phenotype.c_str());
    return "";
}
