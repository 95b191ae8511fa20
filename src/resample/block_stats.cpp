#include "block_stats.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "erec/erec.h"
#include "numeric/by_columns.h"

// SZ' Iz SZ in the order of the dense score: sum_d (sum_k SZ[k] Iz[k][d]) SZ[d].
// SZ[k stride] is column k.
template <class Iz> static KOVRA_ALWAYS_INLINE double quadratic_form(int D, const double *SZ, Iz at, int stride = 1)
{
    double Q = 0.0;
    for (int d = 0; d < D; d++) {
        double t = 0.0;
        for (int k = 0; k < D; k++) t += SZ[k * stride] * at(k, d);
        Q += t * SZ[d * stride];
    }
    return Q;
}

// The column sums of a design wider than by_columns' fixed kernels: a work array of the
// thread that keeps its largest size, so that a call allocates nothing once the run has
// started. Each caller fills what it uses before it reads it and calls no other user.
static double *wide_scratch(size_t n)
{
    thread_local std::vector<double> buf;
    if (buf.size() < n) buf.resize(n);
    return buf.data();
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
    if (!m.binary)
        out.fixed_var = quan_fixed_var(m, out.idx.data(), out.val.data(), static_cast<int>(out.idx.size()),
                                       wide_scratch(static_cast<size_t>(m.D)));
}

void prepare_score_sparse(const ResampleModel &m, int n, const int *idx, const double *val, SparseScore &out)
{
    out.idx.assign(idx, idx + n);
    out.val.assign(val, val + n);
    out.fixed_var = 0.0;
    if (!m.binary) {
        std::vector<double> SZ(static_cast<size_t>(m.D));
        out.fixed_var = quan_fixed_var(m, idx, val, n, SZ.data());
    }
}

// One entry's terms of a binary variable's lane sums, entry k at subject row z, weights vi
// and residuals ci: SZ += v s z, U += s cY, V1 += s s v, lane by lane.
template <int K, bool PerLane>
static KOVRA_ALWAYS_INLINE void binary_entry(int D, const double *z, const double *vi, const double *ci,
                                             const double *val, int k, double *SZ, double *U, double *V1)
{
    constexpr int L = BLOCK_LANES;
    const int cols = K ? K : D;
    double s[L];
    for (int l = 0; l < L; l++) s[l] = PerLane ? val[static_cast<size_t>(k) * L + l] : val[k];
    double vs[L];
    for (int l = 0; l < L; l++) vs[l] = vi[l] * s[l];
    for (int d = 0; d < cols; d++) {
        const double zd = z[d];
        for (int l = 0; l < L; l++) SZ[d * L + l] += vs[l] * zd;
    }
    for (int l = 0; l < L; l++) U[l] += s[l] * ci[l];
    for (int l = 0; l < L; l++) V1[l] += s[l] * s[l] * vi[l];
}

// The lane kernels run one pass over a score variable's entries for BLOCK_LANES resamples
// at once. Each lane's sums take the entries in subject order with the operations of the
// dense score, so each lane's |Z| is the dense one to the last bit. A fixed column count K
// (0: m.D at run time) lets the compiler unroll the column loops. The entry values are
// either one per entry for every lane (PerLane false: val[k]) or one per entry and lane
// (PerLane true: val[k BLOCK_LANES + lane], as EREC's weights change with every trait).
template <int K, bool PerLane>
static KOVRA_ALWAYS_INLINE void binary_lanes(const ResampleModel &m, const ResampleBlock &blk, int g, const int *idx,
                                             const double *val, int n, int lanes, double *T, double *Uout)
{
    constexpr int L = BLOCK_LANES;
    const int D = K ? K : m.D;
    double fixed_SZ[K ? K * L : 1];
    double *SZ = K ? fixed_SZ : wide_scratch(static_cast<size_t>(D) * L);
    for (int k = 0; k < D * L; k++) SZ[k] = 0.0;
    double U[L], V1[L];
    for (int l = 0; l < L; l++) U[l] = V1[l] = 0.0;
    const double *cY = blk.centerY_group(g), *v = blk.v_group(g);
    for (int k = 0; k < n; k++) {
        const int i = idx[k];
        binary_entry<K, PerLane>(D, m.z[i], v + static_cast<size_t>(i) * L, cY + static_cast<size_t>(i) * L, val, k,
                                 SZ, U, V1);
    }
    for (int l = 0; l < lanes; l++) {
        const double *Iz = blk.Iz_of(g * L + l);
        const double Q = quadratic_form(D, SZ + l, [&](int k, int d) { return Iz[k * D + d]; }, L);
        T[l] = std::fabs(U[l] / std::sqrt(V1[l] - Q));
    }
    if (Uout)
        for (int l = 0; l < lanes; l++) Uout[l] = U[l];
}

// A quantitative variable's U on each lane; its variance S'S - (Z'S)' Iz (Z'S) is fixed for
// the run, or (PerLane) summed here per lane with the operations of quan_fixed_var.
template <int K, bool PerLane>
static KOVRA_ALWAYS_INLINE void quan_lanes(const ResampleModel &m, const ResampleBlock &blk, int g, const int *idx,
                                           const double *val, int n, double fixed_var, int lanes, double *T,
                                           double *Uout)
{
    constexpr int L = BLOCK_LANES;
    const int D = K ? K : m.D;
    double U[L], V1[L];
    for (int l = 0; l < L; l++) U[l] = V1[l] = 0.0;
    double fixed_SZ[K ? K * L : 1];
    double *SZ = K ? fixed_SZ : PerLane ? wide_scratch(static_cast<size_t>(D) * L) : nullptr;
    if (PerLane)
        for (int k = 0; k < D * L; k++) SZ[k] = 0.0;
    const double *cY = blk.centerY_group(g);
    for (int k = 0; k < n; k++) {
        const double *ci = cY + static_cast<size_t>(idx[k]) * L;
        if (!PerLane) {
            const double s = val[k];
            for (int l = 0; l < L; l++) U[l] += ci[l] * s;
            continue;
        }
        const double *s = val + static_cast<size_t>(k) * L;
        const double *z = m.z[idx[k]];
        for (int d = 0; d < D; d++) {
            const double zd = z[d];
            for (int l = 0; l < L; l++) SZ[d * L + l] += s[l] * zd;
        }
        for (int l = 0; l < L; l++) V1[l] += s[l] * s[l];
        for (int l = 0; l < L; l++) U[l] += ci[l] * s[l];
    }
    for (int l = 0; l < lanes; l++) {
        const double var =
            PerLane ? V1[l] - quadratic_form(D, SZ + l, [&](int k, int d) { return m.Iz[k][d]; }, L) : fixed_var;
        T[l] = std::fabs(U[l] / std::sqrt(var * blk.SigmaSQ[g * L + l]));
    }
    if (Uout)
        for (int l = 0; l < lanes; l++) Uout[l] = U[l];
}

template <bool PerLane>
static KOVRA_ALWAYS_INLINE void lanes_stat(const ResampleModel &m, const ResampleBlock &blk, int g, const int *idx,
                                           const double *val, int n, double fixed_var, double *T,
                                           double *Uout = nullptr)
{
    const int lanes = std::min(BLOCK_LANES, blk.n - g * BLOCK_LANES);
    if (!m.binary && !PerLane) return quan_lanes<1, false>(m, blk, g, idx, val, n, fixed_var, lanes, T, Uout);
    by_columns(m.D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA {
        if (m.binary)
            binary_lanes<decltype(K)::value, PerLane>(m, blk, g, idx, val, n, lanes, T, Uout);
        else
            quan_lanes<decltype(K)::value, PerLane>(m, blk, g, idx, val, n, fixed_var, lanes, T, Uout);
    });
}

KOVRA_WIDE_CLONES
void group_stat(const ResampleModel &m, const ResampleBlock &blk, int g, const SparseScore &S, double *T)
{
    lanes_stat<false>(m, blk, g, S.idx.data(), S.val.data(), static_cast<int>(S.idx.size()), S.fixed_var, T);
}

KOVRA_WIDE_CLONES
void group_scores(const ResampleModel &m, const ResampleBlock &blk, int g, const SparseScore &S, double *U, double *T)
{
    const int n = static_cast<int>(S.idx.size());
    if (T) return lanes_stat<false>(m, blk, g, S.idx.data(), S.val.data(), n, S.fixed_var, T, U);
    // U alone: the sums of the statistic's own loop, without its variance.
    constexpr int L = BLOCK_LANES;
    const int lanes = std::min(L, blk.n - g * L);
    double u[L];
    for (int l = 0; l < L; l++) u[l] = 0.0;
    const double *cY = blk.centerY_group(g);
    for (int k = 0; k < n; k++) {
        const double s = S.val[k], *ci = cY + static_cast<size_t>(S.idx[k]) * L;
        for (int l = 0; l < L; l++) u[l] += m.binary ? s * ci[l] : ci[l] * s;
    }
    for (int l = 0; l < lanes; l++) U[l] = u[l];
}

// Running sums of a variable: SZ (D x BLOCK_LANES, binary), then U and V1 (BLOCK_LANES each).
int lane_sums_size(const ResampleModel &m) { return (m.D + 2) * BLOCK_LANES; }

// binary_lanes' loop from entry `next` to the first subject at or past `end`, on sums kept
// between calls; UOnly: group_scores' loop for U alone.
template <int K, bool UOnly, bool PerLane = false>
static KOVRA_ALWAYS_INLINE void binary_advance(const ResampleModel &m, const ResampleBlock &blk, int g, const int *idx,
                                               const double *val, int n, int end, double *sums, int &next)
{
    constexpr int L = BLOCK_LANES;
    const int D = K ? K : m.D;
    double fixed_SZ[K ? K * L : 1];
    double *SZ = K ? fixed_SZ : sums;
    if (K && !UOnly)
        for (int k = 0; k < D * L; k++) SZ[k] = sums[k];
    double *su = sums + m.D * L, *sv = su + L;
    double U[L], V1[L];
    for (int l = 0; l < L; l++) U[l] = su[l], V1[l] = sv[l];
    const double *cY = blk.centerY_group(g), *v = blk.v_group(g);
    int k = next;
    for (; k < n && idx[k] < end; k++) {
        const int i = idx[k];
        const double *ci = cY + static_cast<size_t>(i) * L;
        if (UOnly) {
            const double s = val[k];
            for (int l = 0; l < L; l++) U[l] += s * ci[l];
            continue;
        }
        binary_entry<K, PerLane>(D, m.z[i], v + static_cast<size_t>(i) * L, ci, val, k, SZ, U, V1);
    }
    next = k;
    if (K && !UOnly)
        for (int k2 = 0; k2 < D * L; k2++) sums[k2] = SZ[k2];
    for (int l = 0; l < L; l++) su[l] = U[l], sv[l] = V1[l];
}

// quan_lanes' loop (a variable whose variance is fixed for the run) on sums kept between calls.
static KOVRA_ALWAYS_INLINE void quan_advance(const ResampleModel &m, const ResampleBlock &blk, int g,
                                             const SparseScore &S, int end, double *sums, int &next)
{
    constexpr int L = BLOCK_LANES;
    double *su = sums + m.D * L;
    double U[L];
    for (int l = 0; l < L; l++) U[l] = su[l];
    const double *cY = blk.centerY_group(g);
    const int *idx = S.idx.data();
    const double *val = S.val.data();
    const int n = static_cast<int>(S.idx.size());
    int k = next;
    for (; k < n && idx[k] < end; k++) {
        const double s = val[k], *ci = cY + static_cast<size_t>(idx[k]) * L;
        for (int l = 0; l < L; l++) U[l] += ci[l] * s;
    }
    next = k;
    for (int l = 0; l < L; l++) su[l] = U[l];
}

KOVRA_WIDE_CLONES
void lane_sums_advance(const ResampleModel &m, const ResampleBlock &blk, int g, const SparseScore &S, int end,
                       bool u_only, double *sums, int &next)
{
    const int *idx = S.idx.data();
    const double *val = S.val.data();
    const int n = static_cast<int>(S.idx.size());
    if (!m.binary) return quan_advance(m, blk, g, S, end, sums, next);
    if (u_only) return binary_advance<1, true>(m, blk, g, idx, val, n, end, sums, next);
    by_columns(m.D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA {
        binary_advance<decltype(K)::value, false>(m, blk, g, idx, val, n, end, sums, next);
    });
}

KOVRA_WIDE_CLONES
void lane_sums_advance_lanes(const ResampleModel &m, const ResampleBlock &blk, int g, const int *idx,
                             const double *val, int n, int end, double *sums, int &next)
{
    by_columns(m.D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA {
        binary_advance<decltype(K)::value, false, true>(m, blk, g, idx, val, n, end, sums, next);
    });
}

KOVRA_WIDE_CLONES
void lane_sums_finish(const ResampleModel &m, const ResampleBlock &blk, int g, double fixed_var, const double *sums,
                      double *U, double *T)
{
    constexpr int L = BLOCK_LANES;
    const int D = m.D, lanes = std::min(L, blk.n - g * L);
    const double *su = sums + D * L, *sv = su + L;
    if (T)
        for (int l = 0; l < lanes; l++) {
            if (!m.binary) {
                T[l] = std::fabs(su[l] / std::sqrt(fixed_var * blk.SigmaSQ[g * L + l]));
                continue;
            }
            const double *Iz = blk.Iz_of(g * L + l);
            const double Q = quadratic_form(D, sums + l, [&](int k, int d) { return Iz[k * D + d]; }, L);
            T[l] = std::fabs(su[l] / std::sqrt(sv[l] - Q));
        }
    if (U)
        for (int l = 0; l < lanes; l++) U[l] = su[l];
}

void erec_set_moments(int j, double mean, double V, std::vector<double> &avg_x, ErecScore &e)
{
    avg_x[static_cast<size_t>(j)] = mean;
    e.var_x[j] = V;
    e.centred_zero[j] = 0.0 - mean;
}

void erec_close_setup(bool binary, const double *maf, double MAF_UB, const std::vector<double> &avg_x, ErecScore &e)
{
    e.col_start.push_back(static_cast<int>(e.col_idx.size()));
    e.miss_start.push_back(static_cast<int>(e.miss_idx.size()));
    if (binary) return;
    erec_slope_chunks(maf, MAF_UB, avg_x, e);
}

void erec_slope_chunks(const double *maf, double MAF_UB, const std::vector<double> &avg_x, ErecScore &e)
{
    const int K = e.K;
    for (int j = 0; j < K; j++)
        if (!(maf[j] > MAF_UB)) e.rare.push_back(j);
    // Each chunk's carriers and their entries, found through the subjects' entries.
    const int R = static_cast<int>(e.rare.size());
    std::vector<int> rank_of(static_cast<size_t>(K), -1);
    for (int r = 0; r < R; r++) rank_of[static_cast<size_t>(e.rare[static_cast<size_t>(r)])] = r;
    for (int r0 = 0; r0 < R; r0 += SLOPE_CHUNK) {
        e.chunk_start.push_back(static_cast<int>(e.chunk_subj.size()));
        for (size_t c = 0; c < e.subj.size(); c++) {
            const size_t before = e.chunk_place.size();
            for (int p = e.start[c]; p < e.start[c + 1]; p++) {
                const int j = e.var[static_cast<size_t>(p)], r = rank_of[static_cast<size_t>(j)] - r0;
                if (r < 0 || r >= SLOPE_CHUNK) continue;  // not estimated, or in another chunk
                e.chunk_place.push_back(static_cast<unsigned char>(r));
                e.chunk_centred.push_back(e.x[static_cast<size_t>(p)] - avg_x[static_cast<size_t>(j)]);
            }
            if (e.chunk_place.size() == before) continue;
            e.chunk_subj.push_back(e.subj[c]);
            e.carrier_start.push_back(static_cast<int>(before));
        }
    }
    e.chunk_start.push_back(static_cast<int>(e.chunk_subj.size()));
    e.carrier_start.push_back(static_cast<int>(e.chunk_place.size()));
}

void prepare_erec_carriers(const ResampleModel &m, const Carriers &c, const double *maf, double MAF_UB, double delta,
                           ErecScore &e)
{
    const int N = m.N, K = c.K;
    e = ErecScore{};
    e.K = K, e.MAF_UB = MAF_UB, e.delta = delta;
    e.maf.assign(maf, maf + K);
    for (size_t r = 0; r < c.subj.size(); r++) {
        const size_t before = e.var.size();
        for (long a = c.row[r]; a < c.row[r + 1]; a++) {
            const double x = c.coded[static_cast<size_t>(c.at[a])];
            if (x == 0.0) continue;
            e.var.push_back(c.var[a]);
            e.x.push_back(x);
        }
        if (e.var.size() == before) continue;
        e.subj.push_back(c.subj[r]);
        e.start.push_back(static_cast<int>(before));
    }
    e.start.push_back(static_cast<int>(e.var.size()));
    std::vector<double> avg_x(static_cast<size_t>(K), 0.0);
    e.var_x.assign(static_cast<size_t>(K), 0.0);
    e.centred_zero.assign(static_cast<size_t>(K), 0.0);
    for (int j = 0; j < K; j++) {
        e.col_start.push_back(static_cast<int>(e.col_idx.size()));
        e.miss_start.push_back(static_cast<int>(e.miss_idx.size()));
        if (m.binary) {
            for (long a = c.col[j]; a < c.col[j + 1]; a++) {
                if (c.raw[a] > 0) e.col_idx.push_back(c.idx[a]);
                if (c.raw[a] < 0) e.miss_idx.push_back(c.idx[a]);
            }
            continue;
        }
        // The sum of squares takes every subject, in subject order, as the dense one does.
        double sum_x = 0.0;
        for (long a = c.col[j]; a < c.col[j + 1]; a++) sum_x += c.coded[a];
        const double mean = sum_x / N;
        double V = 0.0;
        long a = c.col[j];
        for (int i = 0; i < N; i++) {
            const double x = a < c.col[j + 1] && c.idx[a] == i ? c.coded[a++] : 0.0;
            V += (x - mean) * (x - mean);
        }
        erec_set_moments(j, mean, V, avg_x, e);
    }
    erec_close_setup(m.binary, maf, MAF_UB, avg_x, e);
}


static double truncate_weight(double t)
{
    if (t > 3.0) return 3.0;
    if (t < -3.0) return -3.0;
    return t;
}

namespace {
// A value of each lane of a group, as one vector; it goes by reference only.
typedef double LaneVec __attribute__((vector_size(BLOCK_LANES * sizeof(double)), aligned(sizeof(double))));
KOVRA_ALWAYS_INLINE void load(LaneVec &v, const double *p) { std::memcpy(&v, p, sizeof v); }
KOVRA_ALWAYS_INLINE void store(double *p, const LaneVec &v) { std::memcpy(p, &v, sizeof v); }
}  // namespace

// The slope sums of chunk c's rare variants on every lane: each sums
// (y_i - avg_y) (x_ij - avg_x_j) over every subject in subject order, as the dense estimate
// does; a non-carrier's centred genotype is 0 - avg_x_j. dy: the lanes' centred traits
// (N x BLOCK_LANES). U: K x BLOCK_LANES, rows of the chunk's variants written.
template <int J>
static KOVRA_ALWAYS_INLINE void slope_sums(int N, const double *dy, const ErecScore &e, int c, double *U)
{
    constexpr int L = BLOCK_LANES;
    const int r0 = c * SLOPE_CHUNK;
    LaneVec acc[J], d;
    double zero[J];
    for (int j = 0; j < J; j++) acc[j] = LaneVec{}, zero[j] = e.centred_zero[static_cast<size_t>(e.rare[r0 + j])];
    const int first = e.chunk_start[c], last = e.chunk_start[c + 1];
    int i = 0;
    for (int k = first;; k++) {
        const int carrier = k < last ? e.chunk_subj[k] : N;
        for (; i < carrier; i++) {
            load(d, dy + static_cast<size_t>(i) * L);
            for (int j = 0; j < J; j++) acc[j] += d * zero[j];
        }
        if (k == last) break;
        double x[J];
        for (int j = 0; j < J; j++) x[j] = zero[j];
        // Chosen place by place rather than stored at its place, so that x stays in registers.
        for (int p = e.carrier_start[k]; p < e.carrier_start[k + 1]; p++) {
            const int q = e.chunk_place[static_cast<size_t>(p)];
            const double v = e.chunk_centred[static_cast<size_t>(p)];
            for (int j = 0; j < J; j++) x[j] = j == q ? v : x[j];
        }
        load(d, dy + static_cast<size_t>(i) * L);
        for (int j = 0; j < J; j++) acc[j] += d * x[j];
        i++;
    }
    for (int j = 0; j < J; j++) store(U + static_cast<size_t>(e.rare[r0 + j]) * L, acc[j]);
}

// Least-squares slopes of each lane's trait on every rare variant of the gene, the sums of
// up to SLOPE_CHUNK variants in one pass over the subjects, each over its sum of squares.
// dy: the lanes' centred traits; U: K x BLOCK_LANES, rows of the rare variants written.
static KOVRA_ALWAYS_INLINE void quan_slopes(int N, const double *dy, const ErecScore &e, double *U)
{
    constexpr int L = BLOCK_LANES;
    const int R = static_cast<int>(e.rare.size());
    for (int r0 = 0, c = 0; r0 < R; r0 += SLOPE_CHUNK, c++) {
        switch (std::min(SLOPE_CHUNK, R - r0)) {
        case 1: slope_sums<1>(N, dy, e, c, U); break;
        case 2: slope_sums<2>(N, dy, e, c, U); break;
        case 3: slope_sums<3>(N, dy, e, c, U); break;
        case 4: slope_sums<4>(N, dy, e, c, U); break;
        case 5: slope_sums<5>(N, dy, e, c, U); break;
        case 6: slope_sums<6>(N, dy, e, c, U); break;
        case 7: slope_sums<7>(N, dy, e, c, U); break;
        default: slope_sums<8>(N, dy, e, c, U); break;
        }
    }
    static_assert(SLOPE_CHUNK == 8, "one case per chunk width");
    for (int j : e.rare)
        for (int l = 0; l < L; l++) U[j * L + l] /= e.var_x[static_cast<size_t>(j)];
}

// The cases among variant j's carriers and among its missing subjects on each lane's trait,
// over the entries from next[0] and next[1] on whose subject lies below `end`, added to
// counts[2 j L ..) and counts[(2 j + 1) L ..). The trait is 0/1, so every count is a whole
// number, the same whichever order it is summed in.
static KOVRA_ALWAYS_INLINE void binary_case_counts(const ResampleBlock &blk, int g, const ErecScore &e, int j, int end,
                                                   double *counts, int *next)
{
    constexpr int L = BLOCK_LANES;
    const double *y = blk.trait_group(g);
    const int *lists[2] = {e.col_idx.data(), e.miss_idx.data()};
    const int ends[2] = {e.col_start[j + 1], e.miss_start[j + 1]};
    for (int list = 0; list < 2; list++) {
        double *c = counts + static_cast<size_t>(2 * j + list) * L;
        double n[L];
        for (int l = 0; l < L; l++) n[l] = c[l];
        int k = next[list];
        for (; k < ends[list] && lists[list][k] < end; k++) {
            const double *yi = y + static_cast<size_t>(lists[list][k]) * L;
            for (int l = 0; l < L; l++) n[l] += yi[l];
        }
        next[list] = k;
        for (int l = 0; l < L; l++) c[l] = n[l];
    }
}

int erec_counts_size(const ErecScore &e) { return 2 * e.K * BLOCK_LANES; }

void erec_counts_start(const ErecScore &e, double *counts, int *next)
{
    for (int j = 0; j < e.K; j++) {
        next[2 * j] = e.col_start[j];
        next[2 * j + 1] = e.miss_start[j];
    }
    std::fill(counts, counts + erec_counts_size(e), 0.0);
}

void erec_counts_advance(const ResampleBlock &blk, int g, const ErecScore &e, int end, double *counts, int *next)
{
    for (int j = 0; j < e.K; j++)
        if (!(e.maf[j] > e.MAF_UB)) binary_case_counts(blk, g, e, j, end, counts, next + 2 * j);
}

// Log odds ratios of case status on carrier status of variant j on each lane's trait, with 1
// added to every cell, from the case counts of its carriers and missing subjects.
static KOVRA_ALWAYS_INLINE void binary_log_odds(const ResampleModel &m, const ResampleBlock &blk, int g,
                                                const ErecScore &e, int j, const double *counts, int lanes, double *t)
{
    constexpr int L = BLOCK_LANES;
    const double *n11 = counts + static_cast<size_t>(2 * j) * L, *miss_cases = n11 + L;
    const int n_car = e.col_start[j + 1] - e.col_start[j], n_miss = e.miss_start[j + 1] - e.miss_start[j];
    for (int l = 0; l < lanes; l++) {
        const double n10 = n_car - n11[l];
        const double n01 = blk.cases[g * L + l] - miss_cases[l] - n11[l];
        const double n00 = (m.N - n_car - n_miss) - n01;
        t[l] = std::log((n11[l] + 1) * (n00 + 1) / ((n10 + 1) * (n01 + 1)));
    }
}

void erec_weights(const ResampleModel &m, const ResampleBlock &blk, int g, const ErecScore &e, const double *counts,
                  double *slope, double *w01, bool *not_a_number)
{
    constexpr int L = BLOCK_LANES;
    const int K = e.K;
    const int lanes = std::min(L, blk.n - g * L);
    double *w0 = w01, *w1 = w0 + K * L;
    if (!m.binary) quan_slopes(m.N, blk.trait_group(g), e, slope);
    for (int l = 0; l < L; l++) not_a_number[l] = false;
    for (int j = 0; j < K; j++) {
        double *a = w0 + j * L, *c = w1 + j * L;
        for (int l = 0; l < L; l++) a[l] = c[l] = 0.0;
        if (e.maf[j] > e.MAF_UB) continue;
        double t[L] = {};
        if (m.binary)
            binary_log_odds(m, blk, g, e, j, counts, lanes, t);
        else
            for (int l = 0; l < L; l++) t[l] = slope[j * L + l];
        for (int l = 0; l < lanes; l++) {
            const double u = truncate_weight(t[l]);
            if (std::isnan(u)) not_a_number[l] = true;
            a[l] = u + e.delta;
            c[l] = u - e.delta;
        }
    }
}

void erec_subject_scores(const ErecScore &e, const double *w01, int k0, int k1, double *s0, double *s1)
{
    constexpr int L = BLOCK_LANES;
    const double *w0 = w01, *w1 = w0 + e.K * L;
    for (int k = k0; k < k1; k++) {
        LaneVec a{}, c{}, u;
        for (int p = e.start[k]; p < e.start[k + 1]; p++) {
            const double x = e.x[p];
            load(u, w0 + e.var[p] * L);
            a += x * u;
            load(u, w1 + e.var[p] * L);
            c += x * u;
        }
        store(s0 + (k - k0) * L, a);
        store(s1 + (k - k0) * L, c);
    }
}

void erec_finish(const ResampleBlock &blk, int g, const double *Z0, const double *Z1, const bool *not_a_number,
                 double *T)
{
    const int lanes = std::min(BLOCK_LANES, blk.n - g * BLOCK_LANES);
    for (int l = 0; l < lanes; l++)
        T[l] = not_a_number[l] ? std::numeric_limits<double>::quiet_NaN() : erec_combine(Z0[l], Z1[l]);
}

KOVRA_WIDE_CLONES
void erec_group_stat(const ResampleModel &m, const ResampleBlock &blk, int g, const ErecScore &e,
                     std::vector<double> &w, double *T)
{
    constexpr int L = BLOCK_LANES;
    const int K = e.K, n = static_cast<int>(e.subj.size());
    // The weights, the subjects' two scores, the slopes and (binary) the case counts.
    w.resize(static_cast<size_t>(L) * (3 * K + 2 * n) + (m.binary ? static_cast<size_t>(erec_counts_size(e)) : 0));
    double *w01 = w.data(), *s0 = w01 + 2 * K * L, *s1 = s0 + n * L, *slope = s1 + n * L, *counts = slope + K * L;
    if (m.binary) {
        std::fill(counts, counts + erec_counts_size(e), 0.0);
        for (int j = 0; j < K; j++) {
            if (e.maf[j] > e.MAF_UB) continue;
            int next[2] = {e.col_start[j], e.miss_start[j]};
            binary_case_counts(blk, g, e, j, m.N, counts, next);
        }
    }
    bool not_a_number[L];
    erec_weights(m, blk, g, e, counts, slope, w01, not_a_number);
    erec_subject_scores(e, w01, 0, n, s0, s1);
    double Z0[L], Z1[L];
    lanes_stat<true>(m, blk, g, e.subj.data(), s0, n, 0.0, Z0);
    lanes_stat<true>(m, blk, g, e.subj.data(), s1, n, 0.0, Z1);
    erec_finish(blk, g, Z0, Z1, not_a_number, T);
}
