// Variants or genes between the steps of their resampling schedules. A batch's first step
// runs as soon as the batch is tested; the entities that go on wait, with those of later
// batches, until the waiting steps run, so that each later step (99,000 resamples and more)
// is generated and refitted once for all of them instead of once per batch. The waiting
// steps run in step order: when a step could stop the run (the first pass over a range of
// the coefficient pool, or any pass past it), every entity before the first one it runs is
// done. Counts are whole numbers and the pool is filled by the first entity in run order
// that reaches a range, so every p-value and warning is that of running batch by batch.
#pragma once

#include <cstddef>
#include <vector>

#include "output/progress.h"
#include "resamplerun/resampling.h"

class ResampleQueue {
public:
    ResampleQueue(ResampleRun &run, int threads, Progress &line, const char *unit);

    // Starts the entities of a batch (in run order, after every entity started before) and
    // runs their first step.
    void start(const std::vector<EngineEntity *> &batch);
    // Runs the waiting steps until no entity waits.
    void drain();
    // Bytes the waiting entities keep.
    double waiting_bytes() const { return waiting_bytes_; }
    // Whether a resampled trait stopped the run; nothing runs after that.
    bool stopped() const { return stopped_; }

private:
    // Runs step k on the entities; those that go on join the wait for the next step, those
    // done give back their score variables.
    // `of`: the entities the running ones came from, for the progress line.
    void run(const std::vector<EngineEntity *> &entities, int k, size_t of);

    ResampleRun &run_;
    int threads_;
    Progress &line_;
    const char *unit_;
    std::vector<EngineEntity *> waiting_[4];  // by the step they wait for, in run order
    double waiting_bytes_ = 0;
    size_t started_ = 0;  // entities started since the waits were last empty
    bool stopped_ = false;
};

// Bytes an entity keeps for the engine: an index and a value per score entry.
double entity_bytes(const EngineEntity &e);
// Whether an entity's resampling is over (or was never started).
inline bool entity_done(const EngineEntity &e) { return e.next_step < 0; }
