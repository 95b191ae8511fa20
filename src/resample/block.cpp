#include "block.h"

#include <algorithm>

#include "nullmodel/nullmodel.h"
#include "numeric/parallel.h"

static constexpr double BLOCK_BYTES = 64.0 * 1024 * 1024;
static constexpr int MIN_BLOCK = 16, MAX_BLOCK = 4096;

int block_capacity(int N, int D)
{
    // Three lane arrays of N values, the inverse information and a few numbers per resample.
    const double per_resample = 8.0 * (3.0 * N + static_cast<double>(D) * D + 3);
    const double fit = BLOCK_BYTES / per_resample;
    return static_cast<int>(std::clamp(fit, static_cast<double>(MIN_BLOCK), static_cast<double>(MAX_BLOCK)));
}

// Writes N values (zeros when from is null) into lane l of a group's interleaved array.
static void to_lane(double *group, int N, int l, const double *from)
{
    for (int i = 0; i < N; i++) group[static_cast<size_t>(i) * BLOCK_LANES + l] = from ? from[i] : 0.0;
}

// Generates resample b of the block into r; `drawn` is its bootstrap trait when already
// drawn, and `fitted` its refitted coefficients (with their status) when already fitted.
// Leaves the status, and the per-resample numbers when a null model was fitted; false when
// none was.
static bool generate_one(const ResampleModel &m, CoefficientPool &pool, bool fit, int b, const double *drawn,
                         const double *fitted, ResampleStatus fitted_status, Resample &r, ResampleBlock &blk)
{
    const int N = m.N, D = m.D;
    const long s = blk.s0 + b;
    if (drawn) {
        std::copy(drawn, drawn + N, r.permY.begin());
    } else {
        RandomStreams rng = streams_at(m, s);
        draw_trait(m, rng, r);
    }
    ResampleStatus st = RESAMPLE_OK;
    const double *gamma = m.mleZ;
    if (D > 1) {
        double *slot = s < N_PERM_STEP3 ? &pool.gamma[static_cast<size_t>(s) * D] : nullptr;
        if (fit) {
            st = fitted ? fitted_status : fit_trait(m, r);
            if (st == RESAMPLE_ONE_CLASS || st == RESAMPLE_SEPARATED) {
                blk.status[b] = st;
                return false;
            }
            gamma = fitted ? fitted : r.mleZ.data();
            if (slot) std::copy(gamma, gamma + D, slot);
        } else {
            gamma = slot;
        }
    }
    const ResampleStatus null_status = null_of_trait(m, gamma, r);
    blk.status[b] = null_status != RESAMPLE_OK ? null_status : st;
    if (null_status != RESAMPLE_OK) return false;
    if (m.binary) {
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
    return true;
}

void generate_block(const ResampleModel &m, CoefficientPool &pool, long s0, int n, bool fit, int threads,
                    ResampleBlock &blk)
{
    const int N = m.N, D = m.D, L = BLOCK_LANES;
    const size_t NN = static_cast<size_t>(N);
    blk.N = N, blk.D = D, blk.s0 = s0, blk.n = n;
    const int G = blk.groups();
    const size_t lane_values = static_cast<size_t>(G) * NN * L;
    blk.trait_lanes.resize(lane_values);
    blk.centerY_lanes.resize(lane_values);
    if (m.binary) {
        blk.v_lanes.resize(lane_values);
        blk.Iz.resize(static_cast<size_t>(D) * D * n);
        blk.cases.resize(static_cast<size_t>(n));
    } else {
        blk.SigmaSQ.resize(static_cast<size_t>(n));
        blk.mean.resize(static_cast<size_t>(n));
    }
    blk.status.assign(static_cast<size_t>(n), RESAMPLE_OK);

    // Bootstrap traits are drawn, and refitted, BLOCK_LANES resamples at a time.
    static_assert(BLOCK_LANES <= LOGISTIC_LANES, "a lane group's traits are fitted together");
    const bool bootstrap = m.binary && D > 1;
    struct Work {
        Resample r;
        std::vector<double> drawn;   // BLOCK_LANES x N bootstrap traits
        std::vector<double> fitted;  // BLOCK_LANES x D: their refitted coefficients
        ResampleStatus fit_status[BLOCK_LANES];
    };
    const int T = std::max(1, std::min(threads, G));
    std::vector<Work> work(static_cast<size_t>(T));
    for (Work &w : work) {
        w.r.allocate(N, D);
        if (bootstrap) {
            w.drawn.resize(static_cast<size_t>(L) * NN);
            w.fitted.resize(static_cast<size_t>(L) * D);
        }
    }
    parallel_for(T, G, [&](long g, int t) {
        Work &w = work[static_cast<size_t>(t)];
        const int first = static_cast<int>(g) * L, lanes = std::min(L, n - first);
        const size_t at = static_cast<size_t>(g) * NN * L;
        if (bootstrap) {
            WHStream start[BLOCK_LANES] = {};
            double *out[BLOCK_LANES] = {};
            for (int l = 0; l < lanes; l++) {
                start[l] = streams_at(m, s0 + first + l).main;
                out[l] = &w.drawn[static_cast<size_t>(l) * NN];
            }
            bernoulli_lanes(start, lanes, m.pY, N, out);
            if (fit) {
                double *gamma[BLOCK_LANES];
                for (int l = 0; l < lanes; l++) gamma[l] = &w.fitted[static_cast<size_t>(l) * D];
                fit_traits(m, lanes, out, gamma, w.fit_status);
            }
        }
        for (int l = 0; l < L; l++) {
            const double *drawn = bootstrap ? &w.drawn[static_cast<size_t>(l) * NN] : nullptr;
            const double *fitted = bootstrap && fit ? &w.fitted[static_cast<size_t>(l) * D] : nullptr;
            const bool held = l < lanes && generate_one(m, pool, fit, first + l, drawn, fitted,
                                                        fitted ? w.fit_status[l] : RESAMPLE_OK, w.r, blk);
            to_lane(&blk.trait_lanes[at], N, l, held ? w.r.permY.data() : nullptr);
            to_lane(&blk.centerY_lanes[at], N, l, held ? w.r.centerY_perm.data() : nullptr);
            if (m.binary) to_lane(&blk.v_lanes[at], N, l, held ? w.r.v_perm.data() : nullptr);
        }
    });
}
