/*
 * Turns candidate columns into scores and a covariance matrix against an already fitted null
 * model, working on nonzero entries only. Columns are first packed as ascending subject indices
 * with their values. Scoring then screens each column, projects the surviving ones on the
 * covariates, and forms variances before pairs. Flags set by one stage make the later ones skip a
 * column, so the order of the stages matters. Scratch arrays may belong to the caller and be
 * reused between calls, so whatever is accumulated in them is zeroed or overwritten first.
 */
#include "score_set.h"

#include <cmath>

#include "numeric/linalg.h"
#include "numeric/matrix.h"

void sparse_column(int N, const double *first, long stride, SparseColumn &col)
{
    col.idx.clear();
    col.val.clear();
    for (int i = 0; i < N; i++) {
        const double s = first[static_cast<long>(i) * stride];
        // Scanning i upwards leaves idx ascending, which the merge in sparse_dot relies on. The
        // values 0, 2, 0, 1 give idx {1, 3} and val {2, 1}.
        if (s != 0.0) {
            col.idx.push_back(i);
            col.val.push_back(s);
        }
    }
}

// The cross-product [s, z]'[s, z] is singular when its determinant is below this.
static constexpr double SINGULAR_DET = 1e-20;

// |det| of the (p+1) x (p+1) cross-product held 1-based in xtx (destroyed) below the limit.
static int singular_cross_product(DMat &xtx, int p)
{
    return std::fabs(Determinant(xtx, p + 1)) < SINGULAR_DET ? 1 : 0;
}

void checkWarning_Kovra(int n, int p, const double *score, const double *const *covariates,
                        int *singular_score, int *singular_covariates)
{
    *singular_score = 0;
    *singular_covariates = 0;
    // Row and column 1 belong to the score, and covariate j (0-based) sits at j + 2.
    DMat xtx(1, p + 1, 1, p + 1);
    for (int a = 1; a <= p + 1; a++)
        for (int b = 1; b <= p + 1; b++) xtx[a][b] = 0.0;
    for (int i = 0; i < n; i++) {
        for (int a = 0; a <= p; a++) {
            const double xa = a == 0 ? score[i] : covariates[i][a - 1];
            for (int b = 0; b <= p; b++) {
                const double xb = b == 0 ? score[i] : covariates[i][b - 1];
                xtx[a + 1][b + 1] += xa * xb;
            }
        }
    }
    bool constant = true;
    for (int i = 1; i < n && constant; i++) constant = score[i] == score[0];
    *singular_score = constant ? 1 : 0;
    *singular_covariates = singular_cross_product(xtx, p);
}


// The check of checkWarning_Kovra on a sparse column, with the covariates' block of the
// cross-product taken from ZtZ. The sums skip only zero terms, so the cross-product, and
// hence the determinant, is the one of the dense check to the last bit.
static void check_sparse(const ScoreNull &nm, const SparseColumn &c, const double *const *ZtZ, DMat &xtx,
                         int *singular_score, int *singular_covariates)
{
    const int D = nm.D;
    const size_t nz = c.idx.size();
    *singular_score = 0;
    // Between the two tested cases the column mixes zeros with nonzero values and cannot be
    // constant: 2 nonzeros among 5 subjects leave 3 zeros. Only a column without zeros needs its
    // values compared.
    if (nz == 0) {
        *singular_score = 1;
    } else if (nz == static_cast<size_t>(nm.N)) {
        bool constant = true;
        for (size_t t = 1; t < nz && constant; t++) constant = c.val[t] == c.val[0];
        *singular_score = constant ? 1 : 0;
    }
    double ss = 0.0;
    // Only row 1 is accumulated, so only it needs zeroing; the other cells are assigned below.
    for (int d = 1; d <= D + 1; d++) xtx[1][d] = 0.0;
    for (size_t t = 0; t < nz; t++) {
        const double s = c.val[t];
        const double *zi = nm.z[c.idx[t]];
        ss += s * s;
        for (int d = 0; d < D; d++) xtx[1][d + 2] += s * zi[d];
    }
    xtx[1][1] = ss;
    // The covariate block is copied again for each column because taking the determinant destroys
    // xtx.
    for (int d = 0; d < D; d++) {
        xtx[d + 2][1] = xtx[1][d + 2];
        for (int e = 0; e < D; e++) xtx[d + 2][e + 2] = ZtZ[d][e];
    }
    *singular_covariates = singular_cross_product(xtx, D);
}

// sum_i a_i b_i w_i over the subjects where both columns are nonzero (w = 1 when null).
static double sparse_dot(const SparseColumn &a, const SparseColumn &b, const double *w)
{
    double s = 0.0;
    size_t i = 0, j = 0;
    const size_t na = a.idx.size(), nb = b.idx.size();
    // Merges two ascending index lists, advancing the one that is behind. With {1, 4} and {2, 4}
    // only subject 4 contributes.
    while (i < na && j < nb) {
        const int ia = a.idx[i], ib = b.idx[j];
        if (ia < ib) {
            i++;
        } else if (ib < ia) {
            j++;
        } else {
            const double ab = a.val[i] * b.val[j];
            s += w ? ab * w[ia] : ab;
            i++, j++;
        }
    }
    return s;
}

void covariate_cross_product(int N, int D, const double *const *z, double **ZtZ)
{
    for (int d = 0; d < D; d++)
        for (int e = 0; e < D; e++) ZtZ[d][e] = 0.0;
    for (int i = 0; i < N; i++)
        for (int d = 0; d < D; d++)
            for (int e = 0; e < D; e++) ZtZ[d][e] += z[i][d] * z[i][e];
}

int score_columns(const ScoreNull &nm, int K, const SparseColumn *cols, const int *mac, int MAC_LB,
                  double *U, double **cov, int *null_flag)
{
    const int N = nm.N, D = nm.D;
    for (int k = 0; k < K; k++)
        for (int l = 0; l < K; l++) cov[k][l] = 0.0;

    ScoreSetWork own;
    ScoreSetWork &w = nm.work ? *nm.work : own;
    // The matrix is square, so its row count alone tells whether the scratch fits this D.
    if (w.xtx.nrows() != D + 1) w.xtx = DMat(1, D + 1, 1, D + 1);
    const double *const *ZtZ = nm.ZtZ;
    if (!ZtZ) {
        if (w.ZtZ.nrows() != D) w.ZtZ = DMat(0, D - 1, 0, D - 1);
        // Summed on each call even when the storage is reused, since the scratch does not record
        // which covariates it was filled from.
        covariate_cross_product(N, D, nm.z, w.ZtZ);
        ZtZ = w.ZtZ.get();
    }

    int n_inf = 0;
    for (int k = 0; k < K; k++) {
        int singular_score, singular_covariates;
        check_sparse(nm, cols[k], ZtZ, w.xtx, &singular_score, &singular_covariates);
        null_flag[k] = (mac[k] < MAC_LB || singular_score || singular_covariates) ? 1 : 0;
        U[k] = 0.0;
        if (!null_flag[k]) n_inf++;
    }
    // U and cov are already all zero here, so the outputs are complete.
    if (n_inf == 0) return 0;

    const double *wv = nm.binary ? nm.v : nullptr;
    // Rescales the variance from divisor N to N - D: SigmaSQ = 0.9 with N = 10 and D = 1 gives
    // 1.0. The product with SigmaSQ comes first, which keeps the division in floating point. Only
    // the quantitative branch of covariance reads it.
    const double s2 = nm.SigmaSQ * nm.N / (nm.N - nm.D);
    // Quantitative scores are divided by SigmaSQ, so their covariance carries its square.
    const double scale = nm.SigmaSQ * nm.SigmaSQ;
    // Both arrays hold one row of D values per column k. ZWc is accumulated with +=, so values
    // from an earlier set must be cleared.
    w.ZWc.assign(static_cast<size_t>(K) * D, 0.0);
    w.ZWcIz.assign(static_cast<size_t>(K) * D, 0.0);
    for (int k = 0; k < K; k++) {
        if (null_flag[k]) continue;
        const SparseColumn &c = cols[k];
        double *zw = &w.ZWc[static_cast<size_t>(k) * D];
        double u = 0.0;
        for (size_t t = 0; t < c.idx.size(); t++) {
            const int i = c.idx[t];
            const double cw = wv ? c.val[t] * wv[i] : c.val[t];
            for (int d = 0; d < D; d++) zw[d] += cw * nm.z[i][d];
            u += nm.centerY[i] * c.val[t];
        }
        U[k] = nm.binary ? u : u / nm.SigmaSQ;
        double *zwi = &w.ZWcIz[static_cast<size_t>(k) * D];
        for (int d = 0; d < D; d++) {
            double t = 0.0;
            for (int e = 0; e < D; e++) t += zw[e] * nm.Iz[e][d];
            zwi[d] = t;
        }
    }

    // Needs the rows of both a and b filled by the loop above, so it is called for unflagged
    // columns only. Quantitative example: s2 = 1.0, SigmaSQ = 0.9 and c = 1.62 give 1.62 / 0.81 =
    // 2.
    auto covariance = [&](int a, int b) {
        const double *zwi = &w.ZWcIz[static_cast<size_t>(a) * D];
        const double *zw = &w.ZWc[static_cast<size_t>(b) * D];
        double q = 0.0;
        for (int d = 0; d < D; d++) q += zwi[d] * zw[d];
        const double c = sparse_dot(cols[a], cols[b], wv) - q;
        return nm.binary ? c : s2 * c / scale;
    };

    // A column whose own variance is not positive drops out before any pair is formed: its
    // variance depends on nothing else, so the order of the drops cannot matter.
    for (int k = 0; k < K; k++) {
        if (null_flag[k]) continue;
        const double var = covariance(k, k);
        if (var <= 0) {
            // The flag keeps the column out of the pair loop, and its row and column of cov stay
            // at their initial zeros.
            null_flag[k] = 1;
            U[k] = 0.0;
            n_inf--;
            continue;
        }
        cov[k][k] = var;
    }
    for (int k = 0; k < K; k++) {
        if (null_flag[k]) continue;
        for (int l = 0; l < k; l++) {
            if (null_flag[l]) continue;
            // Computed once and mirrored, so cov is exactly symmetric; the diagonal was filled by
            // the previous loop.
            cov[k][l] = cov[l][k] = covariance(k, l);
        }
    }
    return n_inf;
}
