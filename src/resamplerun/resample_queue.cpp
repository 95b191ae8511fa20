/*
 * Takes entities through their resampling steps: start runs step 0 on a new batch, run files those
 * that go on under the step they need next, and drain works through these lists. Once a step
 * reports a stop, run returns at once.
 */
#include "resample_queue.h"

#include "resample_progress.h"

double entity_bytes(const EngineEntity &e)
{
    return static_cast<double>(entity_entries(e)) * (sizeof(int) + sizeof(double));
}

// The results of a done entity need its counts alone.
static void release_scores(EngineEntity &e)
{
    e.defs = {};
    e.erec = ErecScore{};
    e.variants = VariantTests{};
}

ResampleQueue::ResampleQueue(ResampleRun &run, int threads, Progress &line, const char *unit)
    : run_(run), threads_(threads), line_(line), unit_(unit)
{
}

void ResampleQueue::run(const std::vector<EngineEntity *> &entities, int k, size_t of)
{
    if (entities.empty() || stopped_) return;
    const long stop = run_step_shown(entities, k, of, run_, threads_, line_, unit_);
    // A stop at position 2 leaves end at 3, so the entity that stopped is still handled and those
    // after it are neither queued nor released.
    const size_t end = stop >= 0 ? static_cast<size_t>(stop) + 1 : entities.size();
    for (size_t i = 0; i < end; i++) {
        EngineEntity &e = *entities[i];
        if (entity_done(e)) {
            release_scores(e);
            continue;
        }
        waiting_bytes_ += entity_bytes(e);
        waiting_[e.next_step].push_back(&e);
    }
    stopped_ = stop >= 0;
}

void ResampleQueue::start(const std::vector<EngineEntity *> &batch)
{
    std::vector<EngineEntity *> first;
    for (EngineEntity *e : batch) {
        if (start_entity(*e))
            first.push_back(e);
        else
            release_scores(*e);
    }
    started_ += batch.size();
    run(first, 0, batch.size());
}

void ResampleQueue::drain()
{
    for (int k = 1; k < 4; k++) {
        std::vector<EngineEntity *> now;
        // The swap empties the list before run can append to the waiting lists; the bytes taken
        // off here are added again for entities that go on.
        now.swap(waiting_[k]);
        for (EngineEntity *e : now) waiting_bytes_ -= entity_bytes(*e);
        run(now, k, started_);
    }
    waiting_bytes_ = 0;
    started_ = 0;
}
