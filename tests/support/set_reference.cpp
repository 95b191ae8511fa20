/*
 * Computes gene-level reference statistics from plain matrices, with GSL for inversion,
 * eigenvalues, quadrature and distributions. ref_null_model turns coefficients into residuals,
 * weights and Iz; ref_score_set screens the columns and gives their scores and covariance. From
 * these, ref_skat_pvalue takes the tail of a weighted chi-square mixture, and ref_max_pvalue the
 * tail of the largest absolute normal score. Both p-values use a column only if its variance is
 * positive, which is how a cleared column drops out.
 */
#include "set_reference.h"

#include <cmath>
#include <stdexcept>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_randist.h>

namespace {

using Mat = std::vector<std::vector<double>>;

// The caller owns the returned matrix and must free it. At least one row is needed, since the
// width is read from a[0].
gsl_matrix *to_gsl(const Mat &a)
{
    gsl_matrix *m = gsl_matrix_alloc(a.size(), a[0].size());
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = 0; j < a[0].size(); j++) gsl_matrix_set(m, i, j, a[i][j]);
    return m;
}

Mat inverse(const Mat &a)
{
    const size_t n = a.size();
    gsl_matrix *m = to_gsl(a), *inv = gsl_matrix_alloc(n, n);
    gsl_permutation *perm = gsl_permutation_alloc(n);
    int sign;
    gsl_linalg_LU_decomp(m, perm, &sign);
    gsl_linalg_LU_invert(m, perm, inv);
    Mat out(n, std::vector<double>(n));
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++) out[i][j] = gsl_matrix_get(inv, i, j);
    gsl_permutation_free(perm);
    gsl_matrix_free(inv);
    gsl_matrix_free(m);
    return out;
}

// Gaussian elimination with partial pivoting, rows updated one whole row at a time: two equal
// rows cancel to an exact zero, as they would in exact arithmetic. (GSL's blocked LU leaves a
// rounding residue there, far above the 1e-20 of the check.)
double determinant(Mat a)
{
    const size_t n = a.size();
    double det = 1.0;
    for (size_t j = 0; j < n; j++) {
        size_t piv = j;
        for (size_t i = j + 1; i < n; i++)
            if (std::fabs(a[i][j]) > std::fabs(a[piv][j])) piv = i;
        // The pivot is the largest entry left in the column, so a zero here means the whole rest
        // of the column is zero; returning now also avoids dividing by it.
        if (a[piv][j] == 0.0) return 0.0;
        if (piv != j) std::swap(a[piv], a[j]), det = -det;
        det *= a[j][j];
        for (size_t i = j + 1; i < n; i++) {
            const double f = a[i][j] / a[j][j];
            for (size_t k = j; k < n; k++) a[i][k] -= f * a[j][k];
        }
    }
    return det;
}

// The N x N null covariance of the residuals.
Mat residual_covariance(const RefNull &nm)
{
    const int N = nm.N, D = nm.D;
    // SigmaSQ has divisor N; this rescales it to divisor N - D. With SigmaSQ = 0.98, N = 100 and D
    // = 2, s2 = 0.98 * 100 / 98 = 1. N must exceed D.
    const double s2 = nm.SigmaSQ * N / (N - D);
    Mat ZI(N, std::vector<double>(D, 0.0)), R(N, std::vector<double>(N));  // ZI = Z Iz
    for (int i = 0; i < N; i++)
        for (int d = 0; d < D; d++)
            for (int e = 0; e < D; e++) ZI[i][d] += nm.z[i][e] * nm.Iz[e][d];
    for (int i = 0; i < N; i++)
        for (int k = 0; k < N; k++) {
            // t is z_i' Iz z_k, the part of the covariance that fitting the covariates takes away.
            double t = 0.0;
            for (int d = 0; d < D; d++) t += ZI[i][d] * nm.z[k][d];
            if (nm.binary)
                R[i][k] = (i == k ? nm.v[i] : 0.0) - nm.v[i] * t * nm.v[k];
            else
                R[i][k] = s2 * ((i == k ? 1.0 : 0.0) - t);
        }
    return R;
}

} // namespace

std::vector<std::vector<double>> transpose(const std::vector<std::vector<double>> &a)
{
    std::vector<std::vector<double>> t(a.empty() ? 0 : a[0].size(), std::vector<double>(a.size()));
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = 0; j < a[i].size(); j++) t[j][i] = a[i][j];
    return t;
}

RefNull ref_null_model(const PhenoData &t, const std::vector<double> &b)
{
    RefNull nm;
    nm.N = static_cast<int>(t.NROW), nm.D = static_cast<int>(t.NCOL), nm.binary = t.BINARY_Y;
    nm.z.assign(nm.N, std::vector<double>(nm.D));
    nm.centerY.resize(nm.N);
    // Unit weights let the cross-product loop below give Z'VZ for a binary trait and Z'Z for a
    // quantitative one; they are cleared at the end when the trait is quantitative.
    nm.v.assign(nm.N, 1.0);
    double rss = 0.0;
    for (int i = 0; i < nm.N; i++) {
        double eta = 0.0;
        for (int d = 0; d < nm.D; d++) eta += b[d] * t.z[i][d], nm.z[i][d] = t.z[i][d];
        const double mu = nm.binary ? 1.0 / (1.0 + std::exp(-eta)) : eta;
        nm.centerY[i] = t.y[i] - mu;
        if (nm.binary) nm.v[i] = mu * (1 - mu);
        rss += nm.centerY[i] * nm.centerY[i];
    }
    nm.SigmaSQ = nm.binary ? 0.0 : rss / nm.N;
    Mat info(nm.D, std::vector<double>(nm.D, 0.0));
    for (int i = 0; i < nm.N; i++)
        for (int d = 0; d < nm.D; d++)
            for (int e = 0; e < nm.D; e++) info[d][e] += nm.v[i] * nm.z[i][d] * nm.z[i][e];
    nm.Iz = inverse(info);
    if (!nm.binary) nm.v.clear();
    return nm;
}

void ref_singular(const RefNull &nm, const std::vector<double> &s, int *singular_score, int *singular_covariates)
{
    const int D = nm.D;
    // Index 0 stands for s and index a > 0 for covariate a - 1, so this is the cross-product of
    // [s, z].
    Mat xtx(D + 1, std::vector<double>(D + 1, 0.0));
    for (int i = 0; i < nm.N; i++)
        for (int a = 0; a <= D; a++)
            for (int c = 0; c <= D; c++)
                xtx[a][c] += (a ? nm.z[i][a - 1] : s[i]) * (c ? nm.z[i][c - 1] : s[i]);
    *singular_score = 1;
    for (double x : s)
        if (x != s[0]) *singular_score = 0;
    *singular_covariates = std::fabs(determinant(xtx)) < 1e-20;
}

RefSet ref_score_set(const RefNull &nm, const Columns &cols, const std::vector<int> &mac, int MAC_LB)
{
    const size_t K = cols.size();
    RefSet r;
    r.U.assign(K, 0.0);
    r.cov.assign(K, std::vector<double>(K, 0.0));
    r.null_flag.assign(K, 0);
    for (size_t k = 0; k < K; k++) {
        int ss, sc;
        ref_singular(nm, cols[k], &ss, &sc);
        r.null_flag[k] = mac[k] < MAC_LB || ss || sc;
        r.n_inf += !r.null_flag[k];
    }
    // With no informative column the zeros set above are the answer, and the N x N matrix need not
    // be formed.
    if (r.n_inf == 0) return r;
    const Mat R = residual_covariance(nm);
    // Quantitative scores are divided by SigmaSQ, so their covariance is divided by its square.
    const double scale = nm.binary ? 1.0 : nm.SigmaSQ * nm.SigmaSQ;
    for (size_t i = 0; i < K; i++) {
        if (r.null_flag[i]) continue;
        double u = 0.0;
        for (int j = 0; j < nm.N; j++) u += nm.centerY[j] * cols[i][j];
        r.U[i] = nm.binary ? u : u / nm.SigmaSQ;
        // The product x_i' R is formed once for column i and reused for every l, which saves a
        // full pass over R per pair.
        std::vector<double> xR(nm.N, 0.0);  // x_i' R
        for (int m = 0; m < nm.N; m++)
            for (int d = 0; d < nm.N; d++) xR[m] += cols[i][d] * R[d][m];
        for (size_t l = 0; l < K; l++) {
            if (r.null_flag[l]) continue;
            double c = 0.0;
            for (int m = 0; m < nm.N; m++) c += xR[m] * cols[l][m];
            r.cov[i][l] = c / scale;
        }
        // Rows before i already hold a covariance with this column, so both its row and its column
        // are zeroed. Later columns skip it through the flag, and n_inf gives back the count taken
        // in the screening.
        if (r.cov[i][i] <= 0) {
            r.U[i] = 0.0;
            r.null_flag[i] = 1;
            for (size_t l = 0; l < K; l++) r.cov[i][l] = r.cov[l][i] = 0.0;
            r.n_inf--;
        }
    }
    return r;
}

std::vector<double> ref_skat_eigenvalues(const Mat &cov, const std::vector<double> &w)
{
    std::vector<size_t> sel;
    for (size_t i = 0; i < cov.size(); i++)
        if (cov[i][i] > 0) sel.push_back(i);
    const size_t m = sel.size();
    gsl_matrix *K = gsl_matrix_alloc(m, m);
    for (size_t a = 0; a < m; a++)
        for (size_t b = 0; b < m; b++)
            gsl_matrix_set(K, a, b, std::sqrt(w[sel[a]] * w[sel[b]]) * cov[sel[a]][sel[b]]);
    gsl_vector *eval = gsl_vector_alloc(m);
    gsl_eigen_symm_workspace *ws = gsl_eigen_symm_alloc(m);
    gsl_eigen_symm(K, eval, ws);
    std::vector<double> out(m);
    for (size_t a = 0; a < m; a++) out[a] = gsl_vector_get(eval, a);
    gsl_eigen_symm_free(ws);
    gsl_vector_free(eval);
    gsl_matrix_free(K);
    return out;
}

namespace {

// Parameters handed to GSL through its void pointer. lambda is borrowed and must outlive the
// integration.
struct Imhof {
    const std::vector<double> *lambda;
    double q;
};

// Phase and amplitude of Imhof's integrand sin(theta(u)) / (u rho(u)).
double theta(const Imhof &p, double u)
{
    double t = -0.5 * p.q * u;
    for (double l : *p.lambda) t += 0.5 * std::atan(l * u);
    return t;
}

// The derivative of theta. It falls towards -q / 2 as u grows when the lambdas are positive, which
// sets the length of the half-periods and the point where the integral may stop.
double theta_prime(const Imhof &p, double u)
{
    double t = -0.5 * p.q;
    for (double l : *p.lambda) t += 0.5 * l / (1 + l * l * u * u);
    return t;
}

double amplitude(const Imhof &p, double u)
{
    // Summing logarithms keeps the product over many lambdas from overflowing.
    double log_rho = 0.0;
    for (double l : *p.lambda) log_rho += 0.25 * std::log1p(l * l * u * u);
    return 1.0 / (u * std::exp(log_rho));
}

double imhof_integrand(double u, void *params)
{
    const Imhof &p = *static_cast<const Imhof *>(params);
    // At 0 the quotient is 0 / 0; since theta(0) = 0 and rho(0) = 1, its limit is theta'(0). For
    // lambda = {1, 1} and q = 1 that is -0.5 + 1 = 0.5.
    if (u == 0.0) return theta_prime(p, 0.0);
    return std::sin(theta(p, u)) * amplitude(p, u);
}

} // namespace

// The integral runs over half-periods of the oscillation up to a point U from where one
// integration by parts, A(U) cos(theta(U)) / theta'(U), leaves an error below 1e-14.
double ref_mixture_tail(const std::vector<double> &lambda, double q)
{
    if (q <= 0) return 1.0;
    // A single term has a closed form: lambda X > q means X > q / lambda. For lambda = 2 and q =
    // 7.68 this is the chi-square tail at 3.84, about 0.05.
    if (lambda.size() == 1) return gsl_cdf_chisq_Q(q / lambda[0], 1);
    Imhof p{&lambda, q};
    // Far out the phase moves at speed q / 2, so it turns by pi over a length of 2 pi / q.
    const double half = 2 * M_PI / q;
    // U doubles until the phase runs at more than half its final speed and the amplitude is small
    // enough for the end correction.
    double U = half;
    while (!(theta_prime(p, U) < -q / 4 && amplitude(p, U) / (-theta_prime(p, U) * U) < 1e-14)) U *= 2;
    gsl_function f{imhof_integrand, &p};
    gsl_integration_workspace *ws = gsl_integration_workspace_alloc(200);
    // GSL's default handler aborts the program on an error, including the rounding status accepted
    // below. The old handler is put back before any exception is thrown.
    gsl_error_handler_t *old = gsl_set_error_handler_off();
    const long n = static_cast<long>(std::ceil(U / half));
    double sum = 0.0;
    bool failed = false;
    for (long i = 0; i < n; i++) {
        double result, error;
        // A piece limited by rounding (GSL_EROUND) is as exact as the arithmetic allows.
        const int status = gsl_integration_qag(&f, i * half, (i + 1) * half, 1e-16, 1e-12, 200, GSL_INTEG_GAUSS21, ws,
                                               &result, &error);
        failed = failed || (status && status != GSL_EROUND);
        sum += result;
    }
    // The correction is taken at n * half, where the last piece really ended, which rounding up
    // may put beyond U.
    sum += amplitude(p, n * half) * std::cos(theta(p, n * half)) / theta_prime(p, n * half);
    gsl_set_error_handler(old);
    gsl_integration_workspace_free(ws);
    if (failed) throw std::runtime_error("Imhof integral failed");
    return 0.5 + sum / M_PI;
}

double ref_skat_pvalue(const std::vector<double> &U, const Mat &cov, const std::vector<double> &w)
{
    double Q = 0.0;
    for (size_t i = 0; i < U.size(); i++)
        if (cov[i][i] > 0) Q += w[i] * U[i] * U[i];
    const std::vector<double> all = ref_skat_eigenvalues(cov, w);
    double sum = 0.0;
    int J = 0;
    for (double l : all)
        if (l >= 0) sum += l, J++;
    std::vector<double> kept;
    // Drops rounding noise and negative values. Eigenvalues 3, 1 and 1e-6 have mean 1.33, so the
    // cutoff is 1.33e-5 and the last one goes.
    for (double l : all)
        if (l > sum / J / 100000) kept.push_back(l);
    return ref_mixture_tail(kept, Q);
}

namespace {

// P(|Z_i| < t for all i) with Z = L e, e standard normal: integrate e_1 .. e_{n-1} in turn
// over the slab that keeps Z_1 .. Z_{n-1} inside, the last coordinate in closed form.
struct Box {
    Mat L;
    double t;
    std::vector<double> e;
    // One workspace per level, because an inner integral runs while the outer ones are still using
    // theirs.
    std::vector<gsl_integration_workspace *> ws;
};

// Declared ahead because level and level_integrand call each other, going one coordinate deeper
// each time.
double level(Box &b, size_t k);

struct Level {
    Box *b;
    size_t k;
};

double level_integrand(double x, void *params)
{
    const Level &lv = *static_cast<const Level *>(params);
    // The coordinate must be stored before the call, since the deeper levels compute their shift
    // from it.
    lv.b->e[lv.k] = x;
    return gsl_ran_ugaussian_pdf(x) * level(*lv.b, lv.k + 1);
}

double level(Box &b, size_t k)
{
    // The outer coordinates fix part of Z_k; the limits solve |shift + L_kk e_k| < t for e_k. With
    // L row (0.6, 0.8), e_1 = 1 and t = 2, the shift is 0.6 and e_2 runs from -3.25 to 1.75.
    double shift = 0.0;
    for (size_t j = 0; j < k; j++) shift += b.L[k][j] * b.e[j];
    const double lo = (-b.t - shift) / b.L[k][k], hi = (b.t - shift) / b.L[k][k];
    if (k + 1 == b.L.size()) return gsl_cdf_ugaussian_P(hi) - gsl_cdf_ugaussian_P(lo);
    Level lv{&b, k};
    gsl_function f{level_integrand, &lv};
    double result, error;
    gsl_integration_qag(&f, lo, hi, 1e-14, 1e-12, 1000, GSL_INTEG_GAUSS41, b.ws[k], &result, &error);
    return result;
}

} // namespace

double ref_max_tail(const Mat &R, double t)
{
    const size_t n = R.size();
    gsl_matrix *c = to_gsl(R);
    if (gsl_linalg_cholesky_decomp1(c)) throw std::runtime_error("correlation matrix not positive definite");
    Box b;
    b.L.assign(n, std::vector<double>(n, 0.0));
    // Only the lower triangle is copied: GSL leaves the original matrix in the upper one.
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j <= i; j++) b.L[i][j] = gsl_matrix_get(c, i, j);
    gsl_matrix_free(c);
    b.t = t;
    b.e.assign(n, 0.0);
    for (size_t k = 0; k < n; k++) b.ws.push_back(gsl_integration_workspace_alloc(1000));
    const double inside = level(b, 0);
    for (auto *w : b.ws) gsl_integration_workspace_free(w);
    return 1.0 - inside;
}

double ref_max_pvalue(const std::vector<double> &U, const Mat &cov)
{
    std::vector<size_t> valid;
    double T = 0.0;
    for (size_t i = 0; i < U.size(); i++)
        if (cov[i][i] > 0) valid.push_back(i), T = std::fmax(T, std::fabs(U[i] / std::sqrt(cov[i][i])));
    if (valid.empty()) return -999;
    // A copy would make the correlation matrix singular and the Cholesky step fail. For cov = {{1,
    // 2}, {2, 4}} the correlation is 2 / sqrt(4) = 1, so the second column is dropped. T needs no
    // change, as it was taken over all valid columns.
    std::vector<size_t> kept;
    for (size_t b : valid) {
        bool copy = false;
        for (size_t a : valid) {
            if (a >= b) break;
            if (std::fabs(cov[a][b] / std::sqrt(cov[a][a] * cov[b][b]) - 1) < 1e-10) copy = true;
        }
        if (!copy) kept.push_back(b);
    }
    Mat Rk(kept.size(), std::vector<double>(kept.size()));
    for (size_t a = 0; a < kept.size(); a++)
        for (size_t c = 0; c < kept.size(); c++)
            Rk[a][c] = a == c ? 1.0 : cov[kept[a]][kept[c]] / std::sqrt(cov[kept[a]][kept[a]] * cov[kept[c]][kept[c]]);
    return ref_max_tail(Rk, T);
}
