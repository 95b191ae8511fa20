#include "engine.h"

#include <algorithm>

#include "cpu_split.h"
#include "numeric/parallel.h"

// A score variable counted range by range, and whether its signed score alone is needed.
struct RangeVar {
    const SparseScore *S;
    bool u_only;
};

struct Scratch {
    std::vector<double> erec;
    std::vector<double> U, Z;  // the variants' scores and |Z| of a lane group
    // A lane group taken range by range: the running entities' score variables in the order
    // count_groups reads them, their running sums and the cursor of each at its next entry.
    std::vector<RangeVar> vars;
    std::vector<double> sums;
    std::vector<int> next;
    // The EREC tests of a binary trait in such a group, in the same order; those past
    // erec_count are work kept from earlier groups.
    struct Erec {
        std::vector<double> counts, w01, sums;
        std::vector<int> next;
        int score_next = 0;
        bool not_a_number[BLOCK_LANES] = {};
    };
    std::vector<Erec> erec_ranged;
    size_t erec_count = 0;
    std::vector<double> range_scores;  // the two weighted scores of a range's subjects
};

// Where count_groups takes a variable's scores: computed in one pass over its entries, or
// (ranged) read from the running sums of the next variable of the list.
struct GroupScorer {
    const ResampleModel &m;
    const ResampleBlock &blk;
    Scratch *ranged = nullptr;
    size_t at = 0, erec_at = 0;

    void scores(int g, const SparseScore &S, double *U, double *T)
    {
        if (!ranged) return group_scores(m, blk, g, S, U, T);
        const size_t stride = static_cast<size_t>(lane_sums_size(m));
        lane_sums_finish(m, blk, g, S.fixed_var, &ranged->sums[at++ * stride], U, T);
    }
    void erec(int g, const ErecScore &e, std::vector<double> &w, double *T)
    {
        if (!ranged || !m.binary) return erec_group_stat(m, blk, g, e, w, T);
        const Scratch::Erec &x = ranged->erec_ranged[erec_at++];
        const size_t stride = static_cast<size_t>(lane_sums_size(m));
        double Z0[BLOCK_LANES], Z1[BLOCK_LANES];
        lane_sums_finish(m, blk, g, 0.0, &x.sums[0], nullptr, Z0);
        lane_sums_finish(m, blk, g, 0.0, &x.sums[stride], nullptr, Z1);
        erec_finish(blk, g, Z0, Z1, x.not_a_number, T);
    }
    void stat(int g, const SparseScore &S, double *T)
    {
        if (!ranged) return group_stat(m, blk, g, S, T);
        scores(g, S, nullptr, T);
    }
};

// The tests of entity e on its variants' scores: each variant's scores (and |Z| while ACAT-V
// runs) computed once per lane group for every such test.
// Whether entity e runs a test on its variants' scores, and whether one of them needs their |Z|.
static bool runs_variant_tests(const std::vector<char> &active, const EngineEntity &e, bool &need_z)
{
    bool any = false;
    need_z = false;
    for (size_t t = 0; t < e.tests.size(); t++) {
        if (!active[t] || e.defs[t].variant == VariantStat::none) continue;
        any = true;
        need_z = need_z || e.defs[t].variant == VariantStat::acatv;
    }
    return any;
}

static void count_variant_tests(const ResampleModel &m, const ResampleBlock &blk, int g0, int g1,
                                const std::vector<char> &active, const EngineEntity &e, Scratch &w,
                                GroupScorer &scorer, double *tally)
{
    constexpr int L = BLOCK_LANES;
    bool need_z = false;
    if (!runs_variant_tests(active, e, need_z)) return;
    const VariantTests &v = e.variants;
    const size_t K = v.cols.size();
    w.U.resize(K * L);
    w.Z.resize(K * L);
    for (int g = g0; g < g1; g++) {
        const int lanes = std::min(L, blk.n - g * L);
        for (size_t j = 0; j < K; j++) scorer.scores(g, v.cols[j], &w.U[j * L], need_z ? &w.Z[j * L] : nullptr);
        for (int l = 0; l < lanes; l++) {
            const double sigma2 = m.binary ? 1.0 : blk.SigmaSQ[static_cast<size_t>(g) * L + l];
            for (size_t t = 0; t < e.tests.size(); t++) {
                const VariantStat kind = e.defs[t].variant;
                if (!active[t] || kind == VariantStat::none) continue;
                const double T = variant_stat(v, kind, &w.U[l], &w.Z[l], L, sigma2);
                if (at_least_as_extreme(T, e.tests[t].observed)) tally[t] += 1;
            }
        }
    }
}

// Adds to tally[t] the resamples of lane groups [g0, g1) at which active test t of entity e
// is at least as extreme as observed.
static void count_groups(const ResampleModel &m, const ResampleBlock &blk, int g0, int g1,
                         const std::vector<char> &active, const EngineEntity &e, Scratch &w, GroupScorer &scorer,
                         double *tally)
{
    count_variant_tests(m, blk, g0, g1, active, e, w, scorer, tally);
    for (size_t t = 0; t < e.tests.size(); t++) {
        if (!active[t] || e.defs[t].variant != VariantStat::none) continue;
        const EngineEntity::Test &def = e.defs[t];
        const double observed = e.tests[t].observed;
        double count = 0.0;
        for (int g = g0; g < g1; g++) {
            double T[BLOCK_LANES], z[BLOCK_LANES];
            const int lanes = std::min(BLOCK_LANES, blk.n - g * BLOCK_LANES);
            if (def.erec) {
                scorer.erec(g, e.erec, w.erec, T);
            } else if (def.max_of) {
                // The largest |Z| from 0, so that a row that is not a number never wins.
                for (int l = 0; l < lanes; l++) T[l] = 0.0;
                for (const SparseScore &c : def.cols) {
                    scorer.stat(g, c, z);
                    for (int l = 0; l < lanes; l++)
                        if (z[l] > T[l]) T[l] = z[l];
                }
            } else {
                scorer.stat(g, def.cols[0], T);
            }
            for (int l = 0; l < lanes; l++)
                if (at_least_as_extreme(T[l], observed)) count += 1;
        }
        tally[t] += count;
    }
}

// The score variables of entity e, in the order count_groups reads them for one lane group.
static void list_range_vars(const std::vector<char> &active, const EngineEntity &e, std::vector<RangeVar> &vars)
{
    bool need_z = false;
    if (runs_variant_tests(active, e, need_z))
        for (const SparseScore &c : e.variants.cols) vars.push_back({&c, !need_z});
    for (size_t t = 0; t < e.tests.size(); t++) {
        if (!active[t] || e.defs[t].variant != VariantStat::none || e.defs[t].erec) continue;
        const EngineEntity::Test &def = e.defs[t];
        if (def.max_of)
            for (const SparseScore &c : def.cols) vars.push_back({&c, false});
        else
            vars.push_back({&def.cols[0], false});
    }
}

// The EREC tests of entity e that a binary trait counts range by range, readied in w.
static void list_range_erec(const std::vector<char> &active, const EngineEntity &e, Scratch &w)
{
    for (size_t t = 0; t < e.tests.size(); t++) {
        if (!active[t] || e.defs[t].variant != VariantStat::none || !e.defs[t].erec) continue;
        if (w.erec_ranged.size() == w.erec_count) w.erec_ranged.emplace_back();
        Scratch::Erec &x = w.erec_ranged[w.erec_count++];
        x.counts.resize(static_cast<size_t>(erec_counts_size(e.erec)));
        x.next.resize(2 * static_cast<size_t>(e.erec.K));
        erec_counts_start(e.erec, x.counts.data(), x.next.data());
    }
}

// The erec_count EREC tests listed in w, on the entities' order.
template <class F> static void each_range_erec(const std::vector<size_t> &running,
                                               const std::vector<std::vector<char>> &active,
                                               const std::vector<EngineEntity *> &entities, Scratch &w, F &&f)
{
    if (w.erec_count == 0) return;  // none, or a quantitative trait's
    size_t x = 0;
    for (size_t e : running)
        for (size_t t = 0; t < entities[e]->tests.size(); t++)
            if (active[e][t] && entities[e]->defs[t].variant == VariantStat::none && entities[e]->defs[t].erec)
                f(entities[e]->erec, w.erec_ranged[x++]);
}

// Counts lane group g for the running entities range of subjects by range: every variable
// advances its running sums over its entries in the range, so the group's residuals and
// weights are fetched into cache once per range rather than once per variable. A binary
// trait's EREC takes two passes over the ranges, as its weights are estimated from the
// whole trait before any subject's score; a quantitative trait's EREC keeps its one pass
// per group, whose slope sums run over every subject.
static void count_group_ranges(const ResampleModel &m, const ResampleBlock &blk, int g, int range,
                               const std::vector<size_t> &running, const std::vector<std::vector<char>> &active,
                               const std::vector<EngineEntity *> &entities, Scratch &w, double *tally, size_t width)
{
    w.vars.clear();
    w.erec_count = 0;
    for (size_t e : running) {
        list_range_vars(active[e], *entities[e], w.vars);
        if (m.binary) list_range_erec(active[e], *entities[e], w);
    }
    const size_t V = w.vars.size(), stride = static_cast<size_t>(lane_sums_size(m));
    if (w.sums.size() < V * stride) w.sums.resize(V * stride);
    std::fill(w.sums.begin(), w.sums.begin() + static_cast<long>(V * stride), 0.0);
    w.next.assign(V, 0);
    for (int begin = 0; begin < m.N; begin += range) {
        const int end = m.N - begin > range ? begin + range : m.N;
        for (size_t v = 0; v < V; v++) {
            const SparseScore &S = *w.vars[v].S;
            const size_t k = static_cast<size_t>(w.next[v]);
            if (k == S.idx.size() || S.idx[k] >= end) continue;
            lane_sums_advance(m, blk, g, S, end, w.vars[v].u_only, &w.sums[v * stride], w.next[v]);
        }
        each_range_erec(running, active, entities, w, [&](const ErecScore &e, Scratch::Erec &x) {
            erec_counts_advance(blk, g, e, end, x.counts.data(), x.next.data());
        });
    }
    if (w.erec_count) {
        each_range_erec(running, active, entities, w, [&](const ErecScore &e, Scratch::Erec &x) {
            x.w01.resize(2 * static_cast<size_t>(e.K) * BLOCK_LANES);
            erec_weights(m, blk, g, e, x.counts.data(), nullptr, x.w01.data(), x.not_a_number);
            x.sums.assign(2 * stride, 0.0);
            x.score_next = 0;
        });
        if (w.range_scores.size() < 2 * static_cast<size_t>(range) * BLOCK_LANES)
            w.range_scores.resize(2 * static_cast<size_t>(range) * BLOCK_LANES);
        for (int begin = 0; begin < m.N; begin += range) {
            const int end = m.N - begin > range ? begin + range : m.N;
            each_range_erec(running, active, entities, w, [&](const ErecScore &e, Scratch::Erec &x) {
                const int n = static_cast<int>(e.subj.size()), k0 = x.score_next;
                int k1 = k0;
                while (k1 < n && e.subj[static_cast<size_t>(k1)] < end) k1++;
                if (k1 == k0) return;
                double *s0 = w.range_scores.data(), *s1 = s0 + static_cast<size_t>(range) * BLOCK_LANES;
                erec_subject_scores(e, x.w01.data(), k0, k1, s0, s1);
                for (int which = 0; which < 2; which++) {
                    int next = 0;
                    lane_sums_advance_lanes(m, blk, g, e.subj.data() + k0, which ? s1 : s0, k1 - k0, end,
                                            &x.sums[which * stride], next);
                }
                x.score_next = k1;
            });
        }
    }
    GroupScorer scorer{m, blk, &w};
    for (size_t r = 0; r < running.size(); r++) {
        const size_t e = running[r];
        count_groups(m, blk, g, g + 1, active[e], *entities[e], w, scorer, tally + r * width);
    }
}

// Lane groups per tile: a tile's residuals and weights stay in cache while every running
// entity counts on them, where counting one entity at a time over the whole block would
// fetch the block from memory again for each score variable. A binary trait's tile is
// about half a core's second-level cache: its kernels do little arithmetic per value
// fetched. A quantitative trait's EREC slopes do a pass of arithmetic over every subject
// of the tile for each variant, so there a larger tile, which brings each entity's entries
// in fewer times, runs faster (measured: 1 to 2 MB about 15% faster than 512 KB on 2,000
// subjects, the binary trait the other way round). With several threads the tiles are
// made small enough for each thread to get a few.
static constexpr double TILE_BYTES_BINARY = 512.0 * 1024, TILE_BYTES_QUANTITATIVE = 1024.0 * 1024;

static int tile_groups(const ResampleModel &m, int G, int threads)
{
    const double per_group = 8.0 * BLOCK_LANES * m.N * (m.binary ? 2 : 1);
    const double tile = m.binary ? TILE_BYTES_BINARY : TILE_BYTES_QUANTITATIVE;
    int gt = std::max(1, static_cast<int>(tile / per_group));
    if (threads > 1) gt = std::min(gt, std::max(1, G / (4 * threads)));
    return gt;
}

// Subjects per range of a lane group (a tile's worth of its residuals and weights); 0 where
// the group takes at most two tiles. Such a group still stays in a core's cache while every
// variable passes over it, and there (measured: 5,000 subjects, binary) the sums carried
// from range to range cost more than they save.
static int range_subjects(const ResampleModel &m)
{
    if (m.range_subjects > 0) return m.range_subjects;
    const double per_subject = 8.0 * BLOCK_LANES * (m.binary ? 2 : 1);
    const double tile = m.binary ? TILE_BYTES_BINARY : TILE_BYTES_QUANTITATIVE;
    const double fits = tile / per_subject;
    return m.N > 2 * fits ? static_cast<int>(fits) : 0;
}

// Counts the block for the running entities over the threads, tile by tile. Each thread
// keeps its own tallies; counts are whole numbers, so adding them gives the same counts
// whatever the tiles and threads.
static void count_block(const ResampleModel &m, const ResampleBlock &blk, const std::vector<size_t> &running,
                        const std::vector<std::vector<char>> &active, const std::vector<EngineEntity *> &entities,
                        int threads, std::vector<Scratch> &work, std::vector<double> &tally)
{
    const size_t R = running.size();
    const int G = blk.groups();
    const int range = range_subjects(m);
    const int gt = range ? 1 : tile_groups(m, G, threads);
    const long tiles = (G + gt - 1) / gt;
    size_t width = 0;
    for (size_t e : running) width = std::max(width, entities[e]->tests.size());
    const size_t per_thread = R * width;
    tally.assign(per_thread * static_cast<size_t>(threads), 0.0);
    parallel_for(threads, tiles, [&](long tile, int t) {
        CpuPhaseTimer timer(CpuPhase::scoring);
        const int g0 = static_cast<int>(tile * gt), g1 = std::min(G, g0 + gt);
        double *own = &tally[per_thread * static_cast<size_t>(t)];
        Scratch &w = work[static_cast<size_t>(t)];
        if (range) return count_group_ranges(m, blk, g0, range, running, active, entities, w, own, width);
        GroupScorer scorer{m, blk};
        for (size_t r = 0; r < R; r++) {
            const size_t e = running[r];
            count_groups(m, blk, g0, g1, active[e], *entities[e], w, scorer, own + r * width);
        }
    });
    for (int t = 0; t < threads; t++)
        for (size_t r = 0; r < R; r++) {
            EngineEntity &x = *entities[running[r]];
            const double *from = &tally[per_thread * static_cast<size_t>(t) + r * width];
            for (size_t k = 0; k < x.tests.size(); k++) x.tests[k].count += from[k];
        }
}

// Scratch of the steps of one run, sized once.
struct StepWork {
    std::vector<Scratch> scratch;
    ResampleBlock blk;
    std::vector<double> tally;
};

static long step_with(const std::vector<EngineEntity *> &entities, int k, const ScheduleLimits &limits,
                      const ResampleModel &m, CoefficientPool &pool, int threads, const EngineProgress &progress,
                      StepWork &w)
{
    ScheduleStep steps[4];
    schedule_steps(limits, steps);
    const int cap = block_capacity(m.N, m.D, m.block_bytes);
    const int T = std::max(1, threads);
    w.scratch.resize(static_cast<size_t>(T));
    // The flags of the step's entities, as count_block reads them; written back at its close.
    std::vector<size_t> running(entities.size());
    std::vector<std::vector<char>> active(entities.size());
    for (size_t e = 0; e < entities.size(); e++) {
        running[e] = e;
        active[e] = entities[e]->active;
    }
    // Refits happen the first time a pool range is reached and every time past the pool.
    const bool fit = m.D > 1 && (k == 3 || !pool.filled[k]);
    long not_converged = 0;
    for (long s0 = steps[k].begin; s0 < steps[k].end; s0 += cap) {
        const int n = static_cast<int>(std::min<long>(cap, steps[k].end - s0));
        generate_block(m, pool, s0, n, fit, T, w.blk);
        for (int b = 0; b < n; b++) {
            const ResampleStatus st = w.blk.status[b];
            if (st == RESAMPLE_NOT_CONVERGED) not_converged++;
            if (st != RESAMPLE_ONE_CLASS && st != RESAMPLE_SEPARATED) continue;
            EngineEntity &first = *entities[0];
            first.not_converged += not_converged;
            first.stop_at = s0 + b;
            first.stop = st;
            first.next_step = -1;
            return 0;
        }
        count_block(m, w.blk, running, active, entities, T, w.scratch, w.tally);
        if (progress) progress(k, s0 + n, running.size());
    }
    if (fit && k < 3) pool.filled[k] = true;
    if (k < 3)
        entities[0]->not_converged += not_converged;
    else
        for (EngineEntity *e : entities) e->not_converged += not_converged;
    const int n_steps = limits.more ? 4 : 3;
    for (size_t e = 0; e < entities.size(); e++) {
        EngineEntity &x = *entities[e];
        bool goes_on = false;
        for (size_t t = 0; t < x.tests.size(); t++) {
            if (active[e][t]) close_step(x.tests[t], limits, steps, k, active[e][t]);
            goes_on = goes_on || active[e][t];
        }
        x.active = active[e];
        x.next_step = goes_on && k + 1 < n_steps ? k + 1 : -1;
    }
    return -1;
}

bool start_entity(EngineEntity &e)
{
    e.active.assign(e.tests.size(), 0);
    bool any = false;
    for (size_t t = 0; t < e.tests.size(); t++) {
        e.tests[t].count = 0;
        e.active[t] = e.tests[t].takes_part;
        any = any || e.active[t];
    }
    e.next_step = any ? 0 : -1;
    return any;
}

long run_step(const std::vector<EngineEntity *> &entities, int k, const ScheduleLimits &limits, const ResampleModel &m,
              CoefficientPool &pool, int threads, const EngineProgress &progress)
{
    if (entities.empty()) return -1;
    StepWork w;
    return step_with(entities, k, limits, m, pool, threads, progress, w);
}
