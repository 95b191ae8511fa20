#include <gsl/gsl_eigen.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_vector.h>

#include <cmath>
#include <vector>

#include "numeric/chisq_tail.h"
#include "numeric/davies.h"
#include "numeric/pvalue.h"
#include "skat.h"
#include "vt/max_test.h"

// Davies' settings for the SKAT tail: no normal term, no practical term limit.
static constexpr int DAVIES_LIMIT = 1000000000;
static constexpr double DAVIES_ACC = 1e-8;
// Davies' result carries an absolute error up to DAVIES_ACC, which is a relative error of at most
// 1% while the tail is at least 100 times that. Below, the tail is taken from the contour
// integral through the saddle point, accurate in relative terms however small it is.
static constexpr double DAVIES_RELATIVE_FLOOR = 100 * DAVIES_ACC;
// Eigenvalues at or below this share of the mean non-negative eigenvalue are rounding noise.
static constexpr double EIGEN_SHARE = 1.0 / 100000;

// The eigen-solver's workspace, kept for the largest matrix so far: the solver reads only
// the first m places of each of its arrays.
struct EigenSpace {
    gsl_eigen_symmv_workspace *w = nullptr;
    size_t size = 0;
};

void EigenSpaceFree::operator()(EigenSpace *e) const
{
    if (e->w) gsl_eigen_symmv_free(e->w);
    delete e;
}

// All eigenvalues of the symmetric m x m matrix work.KK (row-major, destroyed), sorted by
// ascending absolute value, into work.lambda0. False when the solver's workspace cannot be
// had.
static bool sorted_eigenvalues(int m, SkatWork &work)
{
    const size_t M = static_cast<size_t>(m);
    gsl_error_handler_t *old = gsl_set_error_handler_off();
    if (!work.eigen) work.eigen.reset(new EigenSpace);
    EigenSpace &space = *work.eigen;
    if (space.size < M) {
        if (space.w) gsl_eigen_symmv_free(space.w);
        space.w = gsl_eigen_symmv_alloc(M);
        space.size = space.w ? M : 0;
    }
    work.eval.resize(M);
    work.evec.resize(M * M);
    gsl_matrix_view A = gsl_matrix_view_array(work.KK.data(), M, M);
    gsl_vector_view eval = gsl_vector_view_array(work.eval.data(), M);
    gsl_matrix_view evec = gsl_matrix_view_array(work.evec.data(), M, M);
    bool ok = space.w && gsl_eigen_symmv(&A.matrix, &eval.vector, &evec.matrix, space.w) == GSL_SUCCESS;
    if (ok) {
        gsl_eigen_symmv_sort(&eval.vector, &evec.matrix, GSL_EIGEN_SORT_ABS_ASC);
        work.lambda0.resize(M);
        for (int i = 0; i < m; i++) work.lambda0[i] = gsl_vector_get(&eval.vector, static_cast<size_t>(i));
    }
    gsl_set_error_handler(old);
    return ok;
}

SkatStatus SKAT(int m, const double *S, const double *const *covS, const double *weight, double *T,
                double *T_pvalue, int *errorInd)
{
    SkatWork work;
    return SKAT(m, S, covS, weight, T, T_pvalue, errorInd, work);
}

SkatStatus SKAT(int m, const double *S, const double *const *covS, const double *weight, double *T,
                double *T_pvalue, int *errorInd, SkatWork &work)
{
    double Q = 0.0;
    for (int i = 0; i < m; i++) Q += weight[i] * S[i] * S[i];
    *T = Q;

    std::vector<double> &KK = work.KK;
    KK.resize(static_cast<size_t>(m) * m);
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++)
            KK[static_cast<size_t>(i) * m + j] = std::sqrt(weight[i]) * std::sqrt(weight[j]) * covS[i][j];
    if (!sorted_eigenvalues(m, work)) return SKAT_EIGEN_FAILED;
    const std::vector<double> &lambda0 = work.lambda0;

    double sum = 0.0;
    int J = 0;
    for (double l : lambda0)
        if (l >= 0) sum += l, J++;
    if (J == 0) {
        *T_pvalue = PVALUE_NO_STATISTIC;
        return SKAT_NO_EIGENVALUE;
    }
    const double threshold = sum / J * EIGEN_SHARE;
    std::vector<double> &lambda = work.lambda, &delta = work.delta;
    std::vector<int> &h = work.h;
    lambda.clear(), delta.clear(), h.clear();
    for (double l : lambda0)
        if (l > threshold) lambda.push_back(l), h.push_back(1), delta.push_back(0.0);

    const int r = static_cast<int>(lambda.size());
    const double sigma = 0.0, acc = DAVIES_ACC;
    const int lim = DAVIES_LIMIT;
    double trace[7] = {0, 0, 0, 0, 0, 0, 0};
    double res = 0.0;
    work.order.resize(static_cast<size_t>(r > 0 ? r : 1));
    qfc(lambda.data(), delta.data(), h.data(), &r, &sigma, &Q, &lim, &acc, trace, errorInd, &res, work.order.data());
    *T_pvalue = 1 - res;
    if (res != -1 && r > 0 && *T_pvalue < DAVIES_RELATIVE_FLOOR) {
        double rel_error;
        const double tail = chisq_mixture_tail(lambda.data(), r, Q, &rel_error);
        if (tail >= 0) *T_pvalue = tail;
    }
    return SKAT_DONE;
}

// SKAT over the variants with a positive (or NaN) variance, in their order.
static SkatStatus skat_selected(int n, const double *U, const double *const *V, const double *weight, double *T,
                                double *pvalue, int *inform, SkatWork &work)
{
    std::vector<int> &sel = work.sel;
    sel.clear();
    for (int i = 0; i < n; i++)
        if (V[i][i] > 0 || std::isnan(V[i][i])) sel.push_back(i);
    const int m = static_cast<int>(sel.size());
    if (m == 0) {
        *pvalue = PVALUE_NO_STATISTIC;
        return SKAT_NOT_RUN;
    }
    std::vector<double> &S = work.S, &w = work.w, &cov = work.cov;
    std::vector<const double *> &rows = work.rows;
    S.resize(static_cast<size_t>(m)), w.resize(static_cast<size_t>(m));
    cov.resize(static_cast<size_t>(m) * m);
    rows.resize(static_cast<size_t>(m));
    for (int a = 0; a < m; a++) {
        S[a] = U[sel[a]];
        w[a] = weight[sel[a]];
        for (int b = 0; b < m; b++) cov[static_cast<size_t>(a) * m + b] = V[sel[a]][sel[b]];
        rows[a] = &cov[static_cast<size_t>(a) * m];
    }
    return SKAT(m, S.data(), rows.data(), w.data(), T, pvalue, inform, work);
}

SkatStatus ORVEL_metaPval_v2(int method, int n_thresh, const double *U, const double *const *V,
                             const double *weight, double *T, double *pvalue, int *inform)
{
    SkatWork work;
    return ORVEL_metaPval_v2(method, n_thresh, U, V, weight, T, pvalue, inform, work);
}

SkatStatus ORVEL_metaPval_v2(int method, int n_thresh, const double *U, const double *const *V,
                             const double *weight, double *T, double *pvalue, int *inform, SkatWork &work)
{
    if (method == 2) return skat_selected(n_thresh, U, V, weight, T, pvalue, inform, work);
    max_test(n_thresh, U, V, T, pvalue, inform, work.max);
    return SKAT_NOT_RUN;
}
