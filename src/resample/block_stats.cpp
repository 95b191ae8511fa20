#include "block_stats.h"

#include <algorithm>
#include <cmath>

#include "erec.h"
#include "numeric/clones.h"

// SZ' Iz SZ in the order of the dense score: sum_d (sum_k SZ[k] Iz[k][d]) SZ[d].
template <class Iz> static double quadratic_form(int D, const double *SZ, Iz at)
{
    double Q = 0.0;
    for (int d = 0; d < D; d++) {
        double t = 0.0;
        for (int k = 0; k < D; k++) t += SZ[k] * at(k, d);
        Q += t * SZ[d];
    }
    return Q;
}

// S'S - (Z'S)' Iz (Z'S) of a quantitative score variable.
static double quan_fixed_var(const ResampleModel &m, const int *idx, const double *val, int n, double *SZ)
{
    const int D = m.D;
    for (int d = 0; d < D; d++) SZ[d] = 0.0;
    double V1 = 0.0;
    for (int k = 0; k < n; k++) {
        const double s = val[k];
        const double *z = m.z[idx[k]];
        for (int d = 0; d < D; d++) SZ[d] += s * z[d];
        V1 += s * s;
    }
    return V1 - quadratic_form(D, SZ, [&](int k, int d) { return m.Iz[k][d]; });
}

void prepare_score(const ResampleModel &m, const double *S, SparseScore &out)
{
    out.idx.clear();
    out.val.clear();
    for (int i = 0; i < m.N; i++)
        if (S[i] != 0.0) {
            out.idx.push_back(i);
            out.val.push_back(S[i]);
        }
    out.fixed_var = 0.0;
    if (!m.binary) {
        std::vector<double> SZ(static_cast<size_t>(m.D));
        out.fixed_var = quan_fixed_var(m, out.idx.data(), out.val.data(), static_cast<int>(out.idx.size()), SZ.data());
    }
}

static double binary_stat(const ResampleModel &m, const ResampleBlock &blk, int b, const int *idx, const double *val,
                          int n, double *SZ)
{
    const int D = m.D;
    const double *cY = blk.centerY_of(b), *v = blk.v_of(b), *Iz = blk.Iz_of(b);
    for (int d = 0; d < D; d++) SZ[d] = 0.0;
    double U = 0.0, V1 = 0.0;
    for (int k = 0; k < n; k++) {
        const int i = idx[k];
        const double s = val[k], vi = v[i];
        const double *z = m.z[i];
        for (int d = 0; d < D; d++) SZ[d] += vi * s * z[d];
        U += s * cY[i];
        V1 += s * s * vi;
    }
    const double V = V1 - quadratic_form(D, SZ, [&](int k, int d) { return Iz[k * D + d]; });
    return std::fabs(U / std::sqrt(V));
}

static double quan_U(const ResampleBlock &blk, int b, const int *idx, const double *val, int n)
{
    const double *cY = blk.centerY_of(b);
    double U = 0.0;
    for (int k = 0; k < n; k++) U += cY[idx[k]] * val[k];
    return U;
}

// The lane kernels run one pass over the entries for BLOCK_LANES resamples at once; each
// lane's sums take the entries in the order and with the operations of binary_stat and
// quan_U, so each lane's |Z| is that of the one-resample routines to the last bit. A fixed
// column count K (0: m.D at run time) lets the compiler unroll the column loops.
template <int K>
static KOVRA_ALWAYS_INLINE void binary_group(const ResampleModel &m, const ResampleBlock &blk, int g, const SparseScore &S,
                                      int lanes, double *T)
{
    constexpr int L = BLOCK_LANES;
    const int D = K ? K : m.D;
    double fixed_SZ[K ? K * L : 1];
    std::vector<double> dynamic_SZ;
    if (!K) dynamic_SZ.resize(static_cast<size_t>(D) * L);
    double *SZ = K ? fixed_SZ : dynamic_SZ.data();
    for (int k = 0; k < D * L; k++) SZ[k] = 0.0;
    double U[L], V1[L];
    for (int l = 0; l < L; l++) U[l] = V1[l] = 0.0;
    const double *cY = blk.centerY_group(g), *v = blk.v_group(g);
    const int n = static_cast<int>(S.idx.size());
    for (int k = 0; k < n; k++) {
        const int i = S.idx[k];
        const double s = S.val[k], ss = s * s;
        const double *vi = v + static_cast<size_t>(i) * L, *ci = cY + static_cast<size_t>(i) * L;
        const double *z = m.z[i];
        double vs[L];
        for (int l = 0; l < L; l++) vs[l] = vi[l] * s;
        for (int d = 0; d < D; d++) {
            const double zd = z[d];
            for (int l = 0; l < L; l++) SZ[d * L + l] += vs[l] * zd;
        }
        for (int l = 0; l < L; l++) U[l] += s * ci[l];
        for (int l = 0; l < L; l++) V1[l] += ss * vi[l];
    }
    for (int l = 0; l < lanes; l++) {
        const double *Iz = blk.Iz_of(g * L + l);
        double Q = 0.0;
        for (int d = 0; d < D; d++) {
            double t = 0.0;
            for (int k = 0; k < D; k++) t += SZ[k * L + l] * Iz[k * D + d];
            Q += t * SZ[d * L + l];
        }
        T[l] = std::fabs(U[l] / std::sqrt(V1[l] - Q));
    }
}

static KOVRA_ALWAYS_INLINE void quan_group(const ResampleBlock &blk, int g, const SparseScore &S, int lanes, double *T)
{
    constexpr int L = BLOCK_LANES;
    double U[L];
    for (int l = 0; l < L; l++) U[l] = 0.0;
    const double *cY = blk.centerY_group(g);
    const int n = static_cast<int>(S.idx.size());
    for (int k = 0; k < n; k++) {
        const double s = S.val[k], *ci = cY + static_cast<size_t>(S.idx[k]) * L;
        for (int l = 0; l < L; l++) U[l] += ci[l] * s;
    }
    for (int l = 0; l < lanes; l++) T[l] = std::fabs(U[l] / std::sqrt(S.fixed_var * blk.SigmaSQ[g * L + l]));
}

KOVRA_WIDE_CLONES
void group_stat(const ResampleModel &m, const ResampleBlock &blk, int g, const SparseScore &S, double *T)
{
    const int lanes = std::min(BLOCK_LANES, blk.n - g * BLOCK_LANES);
    if (!m.binary) return quan_group(blk, g, S, lanes, T);
    switch (m.D) {
    case 1: return binary_group<1>(m, blk, g, S, lanes, T);
    case 2: return binary_group<2>(m, blk, g, S, lanes, T);
    case 3: return binary_group<3>(m, blk, g, S, lanes, T);
    case 4: return binary_group<4>(m, blk, g, S, lanes, T);
    case 5: return binary_group<5>(m, blk, g, S, lanes, T);
    case 6: return binary_group<6>(m, blk, g, S, lanes, T);
    default: return binary_group<0>(m, blk, g, S, lanes, T);
    }
}

double block_stat_entries(const ResampleModel &m, const ResampleBlock &blk, int b, const int *idx, const double *val,
                          int n, double *SZ)
{
    if (m.binary) return binary_stat(m, blk, b, idx, val, n, SZ);
    const double fixed = quan_fixed_var(m, idx, val, n, SZ);
    const double U = quan_U(blk, b, idx, val, n);
    return std::fabs(U / std::sqrt(fixed * blk.SigmaSQ[b]));
}

void prepare_erec(const ResampleModel &m, int K, const double *const *x, const double *const *x0, const double *maf,
                  double MAF_UB, double delta, ErecScore &e)
{
    const int N = m.N;
    e = ErecScore{};
    e.K = K, e.MAF_UB = MAF_UB, e.delta = delta;
    e.maf.assign(maf, maf + K);
    for (int i = 0; i < N; i++) {
        const size_t before = e.var.size();
        for (int j = 0; j < K; j++)
            if (x[i][j] != 0.0) {
                e.var.push_back(j);
                e.x.push_back(x[i][j]);
            }
        if (e.var.size() == before) continue;
        e.subj.push_back(i);
        e.start.push_back(static_cast<int>(before));
    }
    e.start.push_back(static_cast<int>(e.var.size()));
    e.avg_x.assign(static_cast<size_t>(K), 0.0);
    e.var_x.assign(static_cast<size_t>(K), 0.0);
    e.centred_zero.assign(static_cast<size_t>(K), 0.0);
    for (int j = 0; j < K; j++) {
        e.col_start.push_back(static_cast<int>(e.col_idx.size()));
        e.miss_start.push_back(static_cast<int>(e.miss_idx.size()));
        if (m.binary) {
            for (int i = 0; i < N; i++) {
                if (x0[i][j] > 0) e.col_idx.push_back(i);
                if (x0[i][j] < 0) e.miss_idx.push_back(i);
            }
            continue;
        }
        double sum_x = 0.0;
        for (int i = 0; i < N; i++) sum_x += x[i][j];
        const double avg_x = sum_x / N;
        double V = 0.0;
        for (int i = 0; i < N; i++) V += (x[i][j] - avg_x) * (x[i][j] - avg_x);
        e.avg_x[j] = avg_x;
        e.var_x[j] = V;
        e.centred_zero[j] = 0.0 - avg_x;
    }
    e.col_start.push_back(static_cast<int>(e.col_idx.size()));
    e.miss_start.push_back(static_cast<int>(e.miss_idx.size()));
}

static double truncate_weight(double t)
{
    if (t > 3.0) return 3.0;
    if (t < -3.0) return -3.0;
    return t;
}

// Least-squares slopes of the trait on every variant of the gene, in one pass over the
// subjects: slope j sums (y_i - avg_y) (x_ij - avg_x_j) over every subject in subject order
// as the dense estimate does (a non-carrier's genotype is 0, its centred value 0 - avg_x_j),
// and is that sum over the centred sum of squares. U and row: K scratch each.
KOVRA_WIDE_CLONES
static void quan_slopes(const ResampleModel &m, const ErecScore &e, const double *y, double avg_y, double *U,
                        double *row)
{
    const int K = e.K, n = static_cast<int>(e.subj.size());
    const double *centred_zero = e.centred_zero.data(), *avg_x = e.avg_x.data();
    for (int j = 0; j < K; j++) U[j] = 0.0;
    int c = 0;  // next subject with a nonzero genotype
    for (int i = 0; i < m.N; i++) {
        const double dy = y[i] - avg_y;
        const double *centred = centred_zero;
        if (c < n && e.subj[c] == i) {
            for (int j = 0; j < K; j++) row[j] = centred_zero[j];
            for (int p = e.start[c]; p < e.start[c + 1]; p++) row[e.var[p]] = e.x[p] - avg_x[e.var[p]];
            centred = row;
            c++;
        }
        for (int j = 0; j < K; j++) U[j] += dy * centred[j];
    }
    for (int j = 0; j < K; j++) U[j] /= e.var_x[j];
}

// Log odds ratio of case status on carrier status with 1 added to every cell. The trait is
// 0/1, so every cell count is a whole number, the same whichever order it is summed in.
static double binary_log_odds(const ResampleModel &m, const ErecScore &e, int j, const double *y, double cases)
{
    double n11 = 0.0, miss_cases = 0.0;
    const int n_car = e.col_start[j + 1] - e.col_start[j], n_miss = e.miss_start[j + 1] - e.miss_start[j];
    for (int k = e.col_start[j]; k < e.col_start[j + 1]; k++) n11 += y[e.col_idx[k]];
    for (int k = e.miss_start[j]; k < e.miss_start[j + 1]; k++) miss_cases += y[e.miss_idx[k]];
    const double n10 = n_car - n11;
    const double n01 = cases - miss_cases - n11;
    const double n00 = (m.N - n_car - n_miss) - n01;
    return std::log((n11 + 1) * (n00 + 1) / ((n10 + 1) * (n01 + 1)));
}

double erec_block_stat(const ResampleModel &m, const ResampleBlock &blk, int b, const ErecScore &e,
                       std::vector<double> &w)
{
    const int K = e.K, n = static_cast<int>(e.subj.size());
    w.resize(static_cast<size_t>(4 * K + 2 * n + m.D));
    double *w0 = w.data(), *w1 = w0 + K, *s0 = w1 + K, *s1 = s0 + n, *SZ = s1 + n, *slope = SZ + m.D,
           *row = slope + K;
    const double *y = blk.trait_of(b);
    const double cases = m.binary ? blk.cases[b] : 0.0;
    if (!m.binary) quan_slopes(m, e, y, blk.mean[b], slope, row);
    for (int j = 0; j < K; j++) {
        w0[j] = w1[j] = 0.0;
        if (e.maf[j] > e.MAF_UB) continue;
        const double t = truncate_weight(m.binary ? binary_log_odds(m, e, j, y, cases) : slope[j]);
        // A weight that is not a number makes every subject's score not a number.
        if (std::isnan(t)) return t;
        w0[j] = t + e.delta;
        w1[j] = t - e.delta;
    }
    for (int k = 0; k < n; k++) {
        double a = 0.0, c = 0.0;
        for (int p = e.start[k]; p < e.start[k + 1]; p++) {
            a += e.x[p] * w0[e.var[p]];
            c += e.x[p] * w1[e.var[p]];
        }
        s0[k] = a;
        s1[k] = c;
    }
    const double Z0 = block_stat_entries(m, blk, b, e.subj.data(), s0, n, SZ);
    const double Z1 = block_stat_entries(m, blk, b, e.subj.data(), s1, n, SZ);
    return erec_combine(Z0, Z1);
}
