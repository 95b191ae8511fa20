// The resampling engine: the adaptive schedule run for many variants or genes at once.
// Each step's resamples are generated block by block, once for every entity given to the
// step, and every entity still in the running counts its tests on them. Counts are whole numbers, so they
// are the same whatever the blocks and threads; the p-values equal those of running the
// schedule entity by entity.
#pragma once

#include <functional>
#include <vector>

#include "block_stats.h"
#include "schedule.h"
#include "variant_tests.h"

// A variant or gene: its tests (observed statistic and whether each takes part) and their
// score variables. A test's resampled statistic is |Z| of its one variable, the largest
// |Z| of its variables (max_of), the EREC statistic of the entity, or one of the statistics
// of its variants' scores (variant), which share one pass over the variants.
struct EngineEntity {
    struct Test {
        std::vector<SparseScore> cols;
        bool max_of = false;
        bool erec = false;
        VariantStat variant = VariantStat::none;
    };
    std::vector<ScheduleTest> tests;
    std::vector<Test> defs;  // parallel to tests
    ErecScore erec;
    VariantTests variants;

    // Set by the engine: refits that did not converge while this entity was the first to
    // need them, and the resample at which the run stops here (-1 when it does not).
    long not_converged = 0;
    long stop_at = -1;
    ResampleStatus stop = RESAMPLE_OK;
    // Set by the engine: the tests still running, parallel to tests, and the step they wait
    // for (-1 once the schedule is over for every test).
    std::vector<char> active;
    int next_step = 0;
};

// The caller's thread is called back after each block, when `progress` is given: the step
// (from 0), the resamples of the schedule done (the index past the block), and the entities
// still running.
using EngineProgress = std::function<void(int step, long resamples, size_t running)>;

// The schedule runs a step at a time, so that entities of several batches can share a step's
// resamples. start_entity zeroes the counts and makes the tests that take part
// active; false when none does (the entity is then done).
bool start_entity(EngineEntity &e);
// Runs step k for entities that all wait for it (in run order) and closes it for each: its
// tests still running wait for step k + 1, or the entity is done (next_step -1). Returns the
// index of the entity at which a resampled trait stopped the run (it is done, those after it
// are left as they were), or -1. The coefficient pool is filled by the first entity that
// reaches a range, which then also carries that range's refits that did not converge; past
// the pool every entity carries its own.
long run_step(const std::vector<EngineEntity *> &entities, int k, const ScheduleLimits &limits, const ResampleModel &m,
              CoefficientPool &pool, int threads, const EngineProgress &progress = nullptr);
