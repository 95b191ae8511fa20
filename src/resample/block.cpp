#include "block.h"

#include <algorithm>

#include "numeric/parallel.h"

static constexpr double BLOCK_BYTES = 64.0 * 1024 * 1024;
static constexpr int MIN_BLOCK = 16, MAX_BLOCK = 4096;

int block_capacity(int N, int D)
{
    const double per_resample = 8.0 * (5.0 * N + static_cast<double>(D) * D + 2);
    const double fit = BLOCK_BYTES / per_resample;
    return static_cast<int>(std::clamp(fit, static_cast<double>(MIN_BLOCK), static_cast<double>(MAX_BLOCK)));
}

// Copies the residuals (and weights) into the lane layout, group by group; the lanes past
// the last resample of the block hold zeros.
static void interleave(ResampleBlock &blk, bool binary, int threads)
{
    const size_t N = static_cast<size_t>(blk.N), L = BLOCK_LANES;
    const int G = blk.groups();
    blk.centerY_lanes.resize(static_cast<size_t>(G) * N * L);
    if (binary) blk.v_lanes.resize(static_cast<size_t>(G) * N * L);
    parallel_for(threads, G, [&](long g, int) {
        for (size_t l = 0; l < L; l++) {
            const long b = g * static_cast<long>(L) + static_cast<long>(l);
            const bool held = b < blk.n && blk.status[static_cast<size_t>(b)] != RESAMPLE_ONE_CLASS &&
                              blk.status[static_cast<size_t>(b)] != RESAMPLE_SEPARATED;
            double *cy = &blk.centerY_lanes[static_cast<size_t>(g) * N * L + l];
            const double *from = held ? blk.centerY_of(static_cast<int>(b)) : nullptr;
            for (size_t i = 0; i < N; i++) cy[i * L] = from ? from[i] : 0.0;
            if (!binary) continue;
            double *v = &blk.v_lanes[static_cast<size_t>(g) * N * L + l];
            const double *vf = held ? blk.v_of(static_cast<int>(b)) : nullptr;
            for (size_t i = 0; i < N; i++) v[i * L] = vf ? vf[i] : 0.0;
        }
    });
}

void generate_block(const ResampleModel &m, CoefficientPool &pool, long s0, int n, bool fit, int threads,
                    ResampleBlock &blk)
{
    const int N = m.N, D = m.D;
    const size_t NN = static_cast<size_t>(N);
    blk.N = N, blk.D = D, blk.s0 = s0, blk.n = n;
    blk.trait.resize(NN * n);
    blk.centerY.resize(NN * n);
    if (m.binary) {
        blk.v.resize(NN * n);
        blk.Iz.resize(static_cast<size_t>(D) * D * n);
        blk.cases.resize(static_cast<size_t>(n));
    } else {
        blk.SigmaSQ.resize(static_cast<size_t>(n));
        blk.mean.resize(static_cast<size_t>(n));
    }
    blk.status.assign(static_cast<size_t>(n), RESAMPLE_OK);

    const int T = std::max(1, std::min(threads, n));
    std::vector<Resample> work(static_cast<size_t>(T));
    for (Resample &r : work) r.allocate(N, D);
    // Bootstrap traits are drawn BLOCK_LANES resamples at a time, straight into the block.
    const bool bootstrap = m.binary && D > 1;
    if (bootstrap)
        parallel_for(T, blk.groups(), [&](long g, int) {
            WHStream start[BLOCK_LANES];
            double *out[BLOCK_LANES];
            const int lanes = std::min<int>(BLOCK_LANES, n - static_cast<int>(g) * BLOCK_LANES);
            for (int l = 0; l < lanes; l++) {
                const long b = g * BLOCK_LANES + l;
                start[l] = streams_at(m, s0 + b).main;
                out[l] = &blk.trait[static_cast<size_t>(b) * NN];
            }
            bernoulli_lanes(start, lanes, m.pY, N, out);
        });
    parallel_for(T, n, [&](long b, int t) {
        Resample &r = work[static_cast<size_t>(t)];
        const long s = s0 + b;
        const size_t at = static_cast<size_t>(b) * NN;
        if (bootstrap) {
            std::copy(blk.trait.begin() + at, blk.trait.begin() + at + NN, r.permY.begin());
        } else {
            RandomStreams rng = streams_at(m, s);
            draw_trait(m, rng, r);
        }
        ResampleStatus st = RESAMPLE_OK;
        const double *gamma = m.mleZ;
        if (D > 1) {
            double *slot = s < N_PERM_STEP3 ? &pool.gamma[static_cast<size_t>(s) * D] : nullptr;
            if (fit) {
                st = fit_trait(m, r);
                if (st == RESAMPLE_ONE_CLASS || st == RESAMPLE_SEPARATED) {
                    blk.status[b] = st;
                    return;
                }
                if (slot) std::copy(r.mleZ.begin(), r.mleZ.end(), slot);
                gamma = r.mleZ.data();
            } else {
                gamma = slot;
            }
        }
        const ResampleStatus null_status = null_of_trait(m, gamma, r);
        blk.status[b] = null_status != RESAMPLE_OK ? null_status : st;
        if (null_status != RESAMPLE_OK) return;
        if (!bootstrap) std::copy(r.permY.begin(), r.permY.end(), blk.trait.begin() + at);
        std::copy(r.centerY_perm.begin(), r.centerY_perm.end(), blk.centerY.begin() + at);
        if (m.binary) {
            std::copy(r.v_perm.begin(), r.v_perm.end(), blk.v.begin() + at);
            double *Iz = &blk.Iz[static_cast<size_t>(b) * D * D];
            for (int k = 0; k < D; k++)
                for (int d = 0; d < D; d++) Iz[k * D + d] = r.Iz_perm[k][d];
            double cases = 0.0;
            for (int i = 0; i < N; i++) cases += r.permY[i];
            blk.cases[b] = cases;
        } else {
            blk.SigmaSQ[b] = r.SigmaSQ_perm;
            // The EREC weights centre the trait on this mean, summed in subject order.
            double sum = 0.0;
            for (int i = 0; i < N; i++) sum += r.permY[i];
            blk.mean[b] = sum / N;
        }
    });
    interleave(blk, m.binary, T);
}
