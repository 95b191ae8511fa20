// What the progress lines are fed: the bytes a loading pass reads and the blocks of the
// resampling engine. What they print is checked through the program (test_run_summary).
#include <vector>

#include <gtest/gtest.h>

#include "input/geno_source.h"
#include "resample/engine.h"
#include "support/cli.h"

namespace {

// Every step of the schedule for every entity, in run order, the way the test stages run it.
void run_all_steps(const std::vector<EngineEntity *> &entities, const ScheduleLimits &limits, const ResampleModel &m,
                   CoefficientPool &pool, int threads, const EngineProgress &progress)
{
    for (EngineEntity *e : entities) start_entity(*e);
    for (int k = 0; k < 4; k++) {
        std::vector<EngineEntity *> waiting;
        for (EngineEntity *e : entities)
            if (e->next_step == k) waiting.push_back(e);
        ASSERT_EQ(run_step(waiting, k, limits, m, pool, threads, progress), -1);
    }
}

// Every byte of the genotype file counts once, however the pass splits it over threads.
TEST(Progress, LoadingPassCountsEveryByteOnce)
{
    ScratchDir dir("read_count");
    std::string text;  // every seventh line ends in CR LF, the last in nothing
    for (int r = 0; r < 2000; r++) text += "rs" + std::to_string(r) + "\t0\t1\tNA\t2" + (r % 7 ? "\n" : "\r\n");
    text += "rs_last\t1\t1\t0\t0";
    dir.write("g.txt", text);
    for (int threads : {1, 3}) {
        ReadCounter read{0};
        std::unique_ptr<GenoSource> source = text_genotypes(dir.file("g.txt"), 4, threads);
        source->count_reads(&read);
        GenoData g;
        source->summarize(g);
        EXPECT_EQ(g.NROW, 2001);
        EXPECT_EQ(read.load(), text.size()) << threads;
    }
}

// The engine calls back after each block: steps in order, the resamples rising to the end of
// each step, and the entities still running. A test that every resample beats stops after
// the first step; one that none beats runs all three.
TEST(Progress, EngineReportsEveryStepToItsEnd)
{
    constexpr int N = 8;
    const double trait[N] = {-1.2, -0.4, 0.3, 1.1, -0.7, 0.9, 0.2, -0.2};
    double one = 1.0, inv_n = 1.0 / N, mean = 0.0;
    const double *z[N], *Iz[1] = {&inv_n};
    for (int i = 0; i < N; i++) z[i] = &one, mean += trait[i] / N;
    ResampleModel m;  // a quantitative trait without covariates: permutations
    m.N = N, m.D = 1, m.y = m.scaleY = trait, m.z = z, m.Iz = Iz, m.mleZ = &mean;
    const double S[N] = {1, 0, 0, 1, 0, 0, 1, 0};

    EngineEntity beaten, unbeaten;
    for (auto [e, observed] : {std::pair{&beaten, 0.0}, std::pair{&unbeaten, 1e9}}) {
        e->tests.assign(1, {});
        e->tests[0].observed = observed;
        e->tests[0].takes_part = true;
        e->defs.assign(1, {});
        prepare_score(m, S, e->defs[0].cols.emplace_back());
    }
    struct Call {
        int step;
        long resamples;
        size_t running;
    };
    std::vector<Call> calls;
    CoefficientPool pool;
    const ScheduleLimits limits;
    run_all_steps({&beaten, &unbeaten}, limits, m, pool, 2,
                  [&](int k, long s, size_t running) { calls.push_back({k, s, running}); });
    ScheduleStep steps[4];
    ASSERT_EQ(schedule_steps(limits, steps), 3);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().step, 2);
    for (size_t c = 0; c < calls.size(); c++) {
        const Call &x = calls[c];
        const ScheduleStep &st = steps[x.step];
        EXPECT_EQ(x.running, x.step == 0 ? 2u : 1u) << c;
        EXPECT_GT(x.resamples, st.begin) << c;
        EXPECT_LE(x.resamples, st.end) << c;
        if (c > 0) {
            EXPECT_GT(x.resamples, calls[c - 1].resamples) << c;  // steps in order, never back
        }
        if (c + 1 == calls.size() || calls[c + 1].step != x.step) {
            EXPECT_EQ(x.resamples, st.end) << c;
        }
    }
    EXPECT_DOUBLE_EQ(beaten.tests[0].pvalue, 1.0);
    EXPECT_TRUE(unbeaten.tests[0].past_million);
}

} // namespace
