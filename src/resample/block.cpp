#include "block.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "cpu_split.h"
#include "nullmodel/logistic_lanes.h"
#include "nullmodel/nullmodel.h"
#include "numeric/parallel.h"

static constexpr int MAX_BLOCK = 4096;

double resample_bytes(int N, int D)
{
    // Three lane arrays of N values, the inverse information and a few numbers per resample.
    return 8.0 * (3.0 * N + static_cast<double>(D) * D + 3);
}

int block_capacity(int N, int D, double bytes)
{
    const double fit = std::floor(bytes / resample_bytes(N, D) / BLOCK_LANES) * BLOCK_LANES;
    return static_cast<int>(std::clamp(fit, static_cast<double>(BLOCK_LANES), static_cast<double>(MAX_BLOCK)));
}

double resample_block_bytes(int N, int D, int threads, double share)
{
    constexpr double STANDARD = 64.0 * 1024 * 1024;
    const double group = BLOCK_LANES * resample_bytes(N, D);
    const double per_thread = std::max(1, threads) * group;
    const double wanted = STANDARD >= 4.0 * per_thread ? STANDARD : 2.0 * per_thread;
    return std::max(group, std::min(wanted, share));
}

// Writes N values less `shift` (zeros when from is null) into lane l of a group's
// interleaved array.
static void to_lane(double *group, int N, int l, const double *from, double shift = 0.0)
{
    for (int i = 0; i < N; i++) group[static_cast<size_t>(i) * BLOCK_LANES + l] = from ? from[i] - shift : 0.0;
}

// Generates resample b of the block into r: the trait from its shuffle, the coefficients
// refitted (with `fit`, and kept in the pool) or taken from the pool, and its null model.
// Leaves the status, and the per-resample numbers when a null model was fitted; false when
// none was.
static bool generate_one(const ResampleModel &m, CoefficientPool &pool, bool fit, int b, const int *shuffle,
                         Resample &r, ResampleBlock &blk)
{
    const int N = m.N, D = m.D;
    const long s = blk.s0 + b;
    {
        CpuPhaseTimer timer(CpuPhase::generation);
        permuted_trait(m, shuffle, r);
    }
    ResampleStatus st = RESAMPLE_OK;
    const double *gamma = m.mleZ;
    if (D > 1) {
        double *slot = pool.slot(s);
        if (fit) {
            {
                CpuPhaseTimer timer(CpuPhase::refits);
                st = fit_trait(m, r);
            }
            if (st == RESAMPLE_ONE_CLASS || st == RESAMPLE_SEPARATED) {
                blk.status[b] = st;
                return false;
            }
            gamma = r.mleZ.data();
            if (slot) std::copy(gamma, gamma + D, slot);
        } else {
            gamma = slot;
        }
    }
    CpuPhaseTimer timer(CpuPhase::null_models);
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
    }
    return true;
}

// Lane group g of bootstrap traits (binary, D > 1), generated straight into the block's lane
// arrays: the draws of its resamples side by side, their logistic refits (with `fit`, kept in
// the pool) or the pool's coefficients, and their null models, each lane what generate_one
// gives for its resample. `coef`: BLOCK_LANES x D scratch.
static void generate_bootstrap_group(const ResampleModel &m, CoefficientPool &pool, bool fit, int g,
                                     LogisticLanesWork &work, double *coef, ResampleBlock &blk)
{
    static_assert(BLOCK_LANES == LOGISTIC_LANES, "a lane group's traits are fitted together");
    static_assert(BLOCK_LANES == 8, "bernoulli_lanes interleaves eight lanes");
    constexpr int L = BLOCK_LANES;
    const int N = m.N, D = m.D;
    const int first = g * L, lanes = std::min(L, blk.n - first);
    const size_t at = static_cast<size_t>(g) * static_cast<size_t>(N) * L;
    double *trait = &blk.trait_lanes[at], *centerY = &blk.centerY_lanes[at], *v = &blk.v_lanes[at];

    std::optional<CpuPhaseTimer> timer(std::in_place, CpuPhase::generation);
    WHStream start[L] = {};
    for (int l = 0; l < lanes; l++) start[l] = streams_at(m, blk.s0 + first + l).main;
    bernoulli_lanes(start, lanes, m.pY, N, trait);

    bool active[L] = {};
    ResampleStatus st[L] = {};
    for (int l = 0; l < lanes; l++) {
        double cases = 0.0;
        for (int i = 0; i < N; i++) cases += trait[static_cast<size_t>(i) * L + l];
        blk.cases[first + l] = cases;
        // Without a case or a control the log odds of the start are infinite: no fit exists.
        if (fit && (cases == 0.0 || cases == N)) {
            st[l] = RESAMPLE_ONE_CLASS;
            continue;
        }
        active[l] = true;
    }

    const double *gamma[L] = {};
    std::exception_ptr error[L];
    for (int l = 0; l < lanes; l++) {
        const long s = blk.s0 + first + l;
        gamma[l] = fit ? &coef[l * D] : pool.slot(s);
    }
    timer.emplace(CpuPhase::refits);
    if (fit) {
        double *fitted[L];
        int fit_status[L];
        for (int l = 0; l < L; l++) fitted[l] = &coef[l * D];
        logisticReg_lanes(N, D, active, trait, m.z, work, fitted, fit_status, error);
        for (int l = 0; l < lanes; l++) {
            if (!active[l]) continue;
            if (error[l]) {
                st[l] = lane_error_status(error[l]);
                active[l] = false;
                continue;
            }
            st[l] = fit_status[l] == LOGISTIC_CONVERGED ? RESAMPLE_OK : RESAMPLE_NOT_CONVERGED;
            const long s = blk.s0 + first + l;
            if (double *slot = pool.slot(s)) std::copy(fitted[l], fitted[l] + D, slot);
        }
    }
    timer.emplace(CpuPhase::null_models);
    double *Iz[L];
    for (int l = 0; l < L; l++) Iz[l] = l < lanes ? &blk.Iz[static_cast<size_t>(first + l) * D * D] : nullptr;
    score_yz_gamma_lanes(N, D, active, trait, m.z, gamma, fit, work, centerY, v, Iz, error);
    for (int l = 0; l < L; l++) {
        if (active[l] && error[l]) {
            st[l] = lane_error_status(error[l]);
            active[l] = false;
        }
        if (l < lanes) blk.status[first + l] = st[l];
        // Lanes past the last resample, and those of a trait no model fits, hold zeros.
        if (!active[l])
            for (int i = 0; i < N; i++) {
                const size_t k = static_cast<size_t>(i) * L + l;
                trait[k] = centerY[k] = v[k] = 0.0;
            }
    }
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
    }
    blk.status.assign(static_cast<size_t>(n), RESAMPLE_OK);

    // Bootstrap traits are drawn, refitted and modelled BLOCK_LANES resamples at a time; the
    // permutations are shuffled BLOCK_LANES at a time and modelled one by one.
    const bool bootstrap = m.binary && D > 1;
    struct Work {
        Resample r;
        LogisticLanesWork lanes;
        std::vector<double> coef;  // BLOCK_LANES x D
        std::vector<int> shuffles; // BLOCK_LANES x N: the permutations of a lane group
    };
    const int T = std::max(1, std::min(threads, G));
    std::vector<Work> work(static_cast<size_t>(T));
    for (Work &w : work) {
        if (bootstrap)
            w.coef.resize(static_cast<size_t>(L) * D);
        else
            w.r.allocate(N, D), w.shuffles.resize(static_cast<size_t>(L) * NN);
    }
    parallel_for(T, G, [&](long g, int t) {
        Work &w = work[static_cast<size_t>(t)];
        if (bootstrap) {
            generate_bootstrap_group(m, pool, fit, static_cast<int>(g), w.lanes, w.coef.data(), blk);
            return;
        }
        const int first = static_cast<int>(g) * L, lanes = std::min(L, n - first);
        const size_t at = static_cast<size_t>(g) * NN * L;
        WHStream start[L];
        {
            CpuPhaseTimer timer(CpuPhase::generation);
            for (int l = 0; l < lanes; l++) start[l] = streams_at(m, blk.s0 + first + l).perm;
            permute_lanes(start, lanes, w.shuffles.data(), N);
        }
        for (int l = 0; l < L; l++) {
            const bool held =
                l < lanes && generate_one(m, pool, fit, first + l, &w.shuffles[static_cast<size_t>(l) * NN], w.r, blk);
            CpuPhaseTimer timer(CpuPhase::generation);
            // The EREC slopes of a quantitative trait take it less its mean, summed in subject order.
            double mean = 0.0;
            if (held && !m.binary) {
                for (int i = 0; i < N; i++) mean += w.r.permY[static_cast<size_t>(i)];
                mean /= N;
            }
            to_lane(&blk.trait_lanes[at], N, l, held ? w.r.permY.data() : nullptr, mean);
            to_lane(&blk.centerY_lanes[at], N, l, held ? w.r.centerY_perm.data() : nullptr);
            if (m.binary) to_lane(&blk.v_lanes[at], N, l, held ? w.r.v_perm.data() : nullptr);
        }
    });
}
