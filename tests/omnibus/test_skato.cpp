// SKAT-O against a reference written out the long way: each Q_rho's eigenvalues through the
// Cholesky factor of its correlation matrix, every tail by Imhof's integral, the rest of the
// statistic from an explicit square root of the weighted covariance, and the integral over
// the burden direction on a fine fixed grid.
#include <gsl/gsl_cdf.h>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_math.h>
#include <gsl/gsl_randist.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "omnibus/skato.h"
#include "support/gene_columns.h"
#include "support/set_reference.h"

namespace {

using Mat = std::vector<std::vector<double>>;
const double RHO[] = {0, 0.01, 0.04, 0.09, 0.25, 0.5, 0.999};

// Eigenvalues and eigenvectors (columns of vec) of a symmetric matrix.
std::vector<double> eigen(const Mat &M, Mat *vec = nullptr)
{
    const size_t m = M.size();
    gsl_matrix *A = gsl_matrix_alloc(m, m), *E = gsl_matrix_alloc(m, m);
    gsl_vector *ev = gsl_vector_alloc(m);
    for (size_t i = 0; i < m; i++)
        for (size_t j = 0; j < m; j++) gsl_matrix_set(A, i, j, M[i][j]);
    gsl_eigen_symmv_workspace *w = gsl_eigen_symmv_alloc(m);
    gsl_eigen_symmv(A, ev, E, w);
    std::vector<double> out(m);
    for (size_t i = 0; i < m; i++) out[i] = gsl_vector_get(ev, i);
    if (vec) {
        vec->assign(m, std::vector<double>(m));
        for (size_t i = 0; i < m; i++)
            for (size_t j = 0; j < m; j++) (*vec)[i][j] = gsl_matrix_get(E, i, j);
    }
    gsl_eigen_symmv_free(w), gsl_vector_free(ev), gsl_matrix_free(E), gsl_matrix_free(A);
    return out;
}

// The eigenvalues a mixture keeps: above 1e-5 of the mean non-negative one.
std::vector<double> kept(const std::vector<double> &ev)
{
    double sum = 0;
    int J = 0;
    for (double l : ev)
        if (l >= 0) sum += l, J++;
    std::vector<double> out;
    for (double l : ev)
        if (J && l > sum / J / 1e5) out.push_back(l);
    return out;
}

Mat product(const Mat &a, const Mat &b)
{
    Mat c(a.size(), std::vector<double>(b[0].size(), 0.0));
    for (size_t i = 0; i < a.size(); i++)
        for (size_t k = 0; k < b.size(); k++)
            for (size_t j = 0; j < b[0].size(); j++) c[i][j] += a[i][k] * b[k][j];
    return c;
}

Mat transposed(const Mat &a) { return transpose(a); }

double ref_skato(const std::vector<double> &U0, const Mat &V0, const std::vector<double> &wsq)
{
    std::vector<size_t> sel;
    for (size_t i = 0; i < U0.size(); i++)
        if (V0[i][i] > 0) sel.push_back(i);
    const size_t m = sel.size();
    Mat A(m, std::vector<double>(m));
    std::vector<double> Y(m);
    for (size_t i = 0; i < m; i++) {
        Y[i] = std::sqrt(wsq[sel[i]]) * U0[sel[i]];
        for (size_t j = 0; j < m; j++) A[i][j] = std::sqrt(wsq[sel[i]] * wsq[sel[j]]) * V0[sel[i]][sel[j]];
    }
    double Qs = 0, Qb = 0;
    for (double y : Y) Qs += y * y, Qb += y;
    Qb *= Qb;

    // Each rho: eigenvalues of L' A L with R = L L', its tail and its moment match.
    double pmin = 1, mu[7], var[7], df[7];
    for (int k = 0; k < 7; k++) {
        gsl_matrix *R = gsl_matrix_alloc(m, m);
        for (size_t i = 0; i < m; i++)
            for (size_t j = 0; j < m; j++) gsl_matrix_set(R, i, j, (i == j ? 1 - RHO[k] : 0) + RHO[k]);
        gsl_linalg_cholesky_decomp1(R);
        Mat L(m, std::vector<double>(m, 0.0));
        for (size_t i = 0; i < m; i++)
            for (size_t j = 0; j <= i; j++) L[i][j] = gsl_matrix_get(R, i, j);
        gsl_matrix_free(R);
        const std::vector<double> lam = kept(eigen(product(product(transposed(L), A), L)));
        double c[5] = {0, 0, 0, 0, 0};
        for (double l : lam)
            for (int e = 1; e <= 4; e++) c[e] += std::pow(l, e);
        const double s1 = c[3] / std::pow(c[2], 1.5), s2 = c[4] / (c[2] * c[2]);
        if (s1 * s1 > s2) {
            const double a = 1 / (s1 - std::sqrt(s1 * s1 - s2)), d = s1 * a * a * a - a * a;
            df[k] = a * a - 2 * d;
        } else {
            df[k] = 1 / s2;
        }
        mu[k] = c[1], var[k] = 2 * c[2];
        pmin = std::min(pmin, ref_mixture_tail(lam, (1 - RHO[k]) * Qs + RHO[k] * Qb));
    }

    // Z1 with Z1' Z1 = A; its row means, the burden direction's part of each column and the
    // rest, as the method writes them.
    Mat E;
    const std::vector<double> ev = eigen(A, &E);
    Mat Z1(m, std::vector<double>(m));
    for (size_t i = 0; i < m; i++)
        for (size_t j = 0; j < m; j++) Z1[i][j] = std::sqrt(std::max(ev[i], 0.0)) * E[j][i];
    std::vector<double> zmean(m, 0.0), cof(m, 0.0);
    double zz = 0;
    for (size_t i = 0; i < m; i++) {
        for (size_t j = 0; j < m; j++) zmean[i] += Z1[i][j] / m;
        zz += zmean[i] * zmean[i];
    }
    for (size_t j = 0; j < m; j++) {
        for (size_t i = 0; i < m; i++) cof[j] += zmean[i] * Z1[i][j];
        cof[j] /= zz;
    }
    Mat item1(m, std::vector<double>(m)), item2(m, std::vector<double>(m));
    for (size_t i = 0; i < m; i++)
        for (size_t j = 0; j < m; j++) item1[i][j] = zmean[i] * cof[j], item2[i][j] = Z1[i][j] - item1[i][j];
    const Mat W2 = product(transposed(item2), item2), W1 = product(transposed(item1), item1);
    const std::vector<double> lam = kept(eigen(W2));
    if (lam.empty()) return pmin;
    double remain = 0, mq = 0, vq = 0, cof2 = 0;
    for (size_t i = 0; i < m; i++)
        for (size_t j = 0; j < m; j++) remain += 4 * W1[i][j] * W2[i][j];
    for (double l : lam) mq += l, vq += 2 * l * l;
    vq += remain;
    for (double c : cof) cof2 += c * c;
    double q[7], tau[7];
    for (int k = 0; k < 7; k++) {
        q[k] = (gsl_cdf_chisq_Qinv(pmin, df[k]) - df[k]) / std::sqrt(2 * df[k]) * std::sqrt(var[k]) + mu[k];
        tau[k] = (double(m * m) * RHO[k] + cof2 * (1 - RHO[k])) * zz;
    }
    const double sd = std::sqrt(vq - remain) / std::sqrt(vq);
    // The integrand over u with x = u^2: Simpson's rule on a fine grid up to where the rest's
    // tail reaches 1, and the chi-square's mass beyond.
    auto bound = [&](double x) {
        double lo = 1e300;
        for (int k = 0; k < 7; k++) lo = std::min(lo, (q[k] - tau[k] * x) / (1 - RHO[k]));
        return (lo - mq) * sd + mq;
    };
    auto g = [&](double u) {
        const double x = u * u, b = bound(x);
        const double tail = b > mq * 1e4 ? 0.0 : ref_mixture_tail(lam, b);
        return 2 * std::exp(-x / 2) / std::sqrt(2 * M_PI) * tail;
    };
    double lo = 0, hi = 40;
    for (int i = 0; i < 100; i++) (bound((lo + hi) / 2) > 0 ? lo : hi) = (lo + hi) / 2;
    const int n = 800;
    const double h = std::sqrt(hi) / n;
    double sum = g(0) + g(n * h);
    for (int i = 1; i < n; i++) sum += (i % 2 ? 4 : 2) * g(i * h);
    const double p = sum * h / 3 + gsl_cdf_chisq_Q(hi, 1);
    return std::min(p, 7 * pmin);
}

double program_skato(const std::vector<double> &U, Mat V, const std::vector<double> &wsq, SkatoStatus *st = nullptr)
{
    RowTable cov(std::move(V));
    SkatoWork w;
    double p = 0;
    const SkatoStatus s = skato_pvalue(static_cast<int>(U.size()), U.data(), cov.get(), wsq.data(), w, &p);
    if (st) *st = s;
    return p;
}

// Seeded genes of 1 to 12 variants (67: the published example's test), both traits, 0 to 3
// covariates, scores scaled for p-values from about 0.5 down to 1e-10. The grid's step, 1/800
// of the range, limits the agreement at the kinks of the integrand.
TEST(Skato, MatchesTheLongWayOnSeededGenes)
{
#ifdef KOVRA_SLOW_UNDER_SANITIZERS
    GTEST_SKIP() << "the long way takes minutes under the sanitizers; the Release tree runs it";
#endif
    const long N = 200;
    const struct {
        int m;
        bool binary;
        long D;
        double scale;
    } genes[] = {{1, false, 1, 3.0}, {2, true, 2, 0.7}, {5, false, 3, 1.0}, {12, true, 4, 2.5}};
    double smallest = 1, largest = 0;
    for (size_t g = 0; g < std::size(genes); g++) {
        SCOPED_TRACE("gene " + std::to_string(g));
        const auto &c = genes[g];
        const RefNull nm = seeded_null_model(500 + g, N, {"", c.binary, c.D});
        std::vector<double> mafs;
        for (int k = 0; k < c.m; k++) mafs.push_back(0.01 + 0.01 * ((k * 7 + static_cast<int>(g)) % 5));
        const Columns x = raw_columns(700 + 40 * g, N, mafs, 0.0);
        std::vector<int> mac(x.size(), 0);
        for (size_t k = 0; k < x.size(); k++)
            for (long i = 0; i < N; i++) mac[k] += x[k][i] >= 1;
        RefSet ref = ref_score_set(nm, x, mac, 1);
        std::vector<double> wsq(x.size());
        for (size_t k = 0; k < x.size(); k++) wsq[k] = std::pow(gsl_ran_beta_pdf(mafs[k], 1, 25), 2);
        for (double f : {1.0, 3.0}) {
            std::vector<double> U = ref.U;
            for (double &u : U) u *= c.scale * f;
            SkatoStatus st;
            const double p = program_skato(U, ref.cov, wsq, &st);
            const double expected = ref_skato(U, ref.cov, wsq);
            EXPECT_EQ(st, SKATO_DONE);
            // Below 1e-9 the long way's sums have lost their digits to rounding: there both
            // are only held to be in the far tail.
            if (expected > 1e-9)
                EXPECT_NEAR(p, expected, 5e-3 * expected) << "m " << c.m << " scale " << c.scale * f;
            else
                EXPECT_LT(p, 1e-8) << "m " << c.m << " scale " << c.scale * f;
            smallest = std::min(smallest, p), largest = std::max(largest, p);
        }
    }
    EXPECT_LT(smallest, 1e-8);
    EXPECT_GT(largest, 0.3);
}

} // namespace
