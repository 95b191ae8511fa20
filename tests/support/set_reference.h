// Gene-level statistics written out in matrix form, for checking the program's SKAT, VT and
// customized-weight kernels: the N x N residual covariance is formed explicitly (fine for the
// small N of tests), the singularity check takes the determinant of the cross-product by GSL's
// LU decomposition, the SKAT tail is Imhof's integral, and the maximum test's tail is a nested
// quadrature of the multivariate normal density.
#pragma once

#include <utility>
#include <vector>

#include "input/phenotype.h"

using Columns = std::vector<std::vector<double>>;  // [column][subject]

// A matrix held by value with the row table (double **) that the kernels take.
struct RowTable {
    std::vector<std::vector<double>> data;
    std::vector<double *> rows;
    explicit RowTable(std::vector<std::vector<double>> d) : data(std::move(d))
    {
        for (auto &r : data) rows.push_back(r.data());
    }
    RowTable(size_t n, size_t m) : RowTable(std::vector<std::vector<double>>(n, std::vector<double>(m, 0.0))) {}
    double **get() { return rows.data(); }
};

// The transpose of a [row][column] matrix.
std::vector<std::vector<double>> transpose(const std::vector<std::vector<double>> &a);

// The null-model arrays the kernels take, computed from the coefficients b: centerY = y minus
// the fitted mean; v = p (1 - p) (binary); SigmaSQ = RSS / N (quantitative); Iz the inverse of
// Z'VZ (binary) or Z'Z (quantitative).
struct RefNull {
    int N = 0, D = 0;
    bool binary = false;
    std::vector<std::vector<double>> z, Iz;
    std::vector<double> centerY, v;
    double SigmaSQ = 0.0;
};
RefNull ref_null_model(const PhenoData &t, const std::vector<double> &b);

// The two flags of the informative-column check: a constant column; |det([s, z]'[s, z])| < 1e-20.
void ref_singular(const RefNull &nm, const std::vector<double> &s, int *singular_score, int *singular_covariates);

struct RefSet {
    std::vector<double> U;
    std::vector<std::vector<double>> cov;
    std::vector<int> null_flag;
    int n_inf = 0;
};

// Screening, scores and covariance of the columns, in the order the statistics define them:
// a column is screened out by its carrier count, a constant value or a singular cross-product;
// then column by column U = centerY' s (quantitative: / SigmaSQ) and cov[i][l] = s_i' R s_l
// against every column still informative (quantitative: / SigmaSQ^2), with R = V - V Z Iz Z' V
// or s2 (I - Z Iz Z'), s2 = SigmaSQ N / (N - D); a column of variance <= 0 is cleared.
RefSet ref_score_set(const RefNull &nm, const Columns &cols, const std::vector<int> &mac, int MAC_LB);

// Eigenvalues of diag(sqrt(w)) cov diag(sqrt(w)) over the columns with cov[i][i] > 0.
std::vector<double> ref_skat_eigenvalues(const std::vector<std::vector<double>> &cov, const std::vector<double> &w);

// P(sum_j lambda_j X_j > q), X_j independent chi-square(1), by Imhof's integral.
double ref_mixture_tail(const std::vector<double> &lambda, double q);

// SKAT p-value of the scores U with covariance cov and squared weights w, over the columns of
// positive variance; the eigenvalues kept as the program keeps them (above 1e-5 times the
// mean of the non-negative ones).
double ref_skat_pvalue(const std::vector<double> &U, const std::vector<std::vector<double>> &cov,
                       const std::vector<double> &w);

// P(max_i |Z_i| >= t) for Z normal with correlation matrix R (dimension 1 to about 4).
double ref_max_tail(const std::vector<std::vector<double>> &R, double t);

// Maximum-test p-value of scores U with covariance cov: the columns of positive variance,
// later copies of a column (correlation 1) counted once. -999 when no column has variance.
double ref_max_pvalue(const std::vector<double> &U, const std::vector<std::vector<double>> &cov);
