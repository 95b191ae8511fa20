// Variants or genes on their way to their rows, with one life cycle for both stages. The stage
// reads them into slots; each chunk of slots is tested over the threads; with resampling, a
// batch of chunks takes the first step of its schedules together, and the entities that go on
// wait for the later steps with those of the next batches (see ResampleQueue), which run when
// the waiting entities and the slots held behind them fill half the memory budget's batch
// share, or at the end. The slots that are done are written out in the order they were read,
// up to the first one that still waits. A stop raised while testing a slot ends the run when
// the slot's turn comes, after the rows and lines of the slots before it.
//
// A stage's policy P gives what differs between variants and genes:
//   P::Slot                  a BatchSlot with the entity's own fields
//   void test(Slot &, size_t c, int thread)
//                            tests the c-th slot of the chunk on a thread (may stop the run)
//   void tested(std::deque<Slot> &, size_t first)
//                            keeps count of the chunk just tested, the slots from `first` on
//   bool chunk_full(size_t budget) const   the chunk is full before its count of slots
//   bool full(size_t slots, double held, size_t budget) const
//                            the batch of `slots` is full, `held` the bytes the waiting
//                            entities and the slots behind them keep
//   void write(Slot &)       the row of a slot that is done onto its report
//   void batch_done()        after each batch is written
#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <vector>

#include "cli/config.h"
#include "process/memory_budget.h"
#include "numeric/error.h"
#include "numeric/parallel.h"
#include "output/gene_report.h"
#include "output/progress.h"
#include "resamplerun/resample_queue.h"
#include "resamplerun/resampling.h"

// What every slot holds: its report, its resampling, and a stop raised while testing it.
struct BatchSlot {
    GeneReport rep;
    bool resample = false;
    EngineEntity entity;
    std::exception_ptr fault;
};

template <class P> class EntityBatch {
public:
    using Slot = typename P::Slot;

    // `chunk`: slots per chunk; `unit`: what the progress line counts.
    EntityBatch(const RunConfig &cfg, ResampleRun &run, Progress &line, const char *unit, size_t chunk, P &policy)
        : cfg_(cfg), policy_(policy), chunk_(chunk), budget_(memory_budget(cfg.memory_mb)),
          queue_(run, cfg.threads, line, unit)
    {
    }

    Slot &add() { return slots_.emplace_back(); }
    // Forgets the slot added last.
    void drop_last() { slots_.pop_back(); }
    // Slots added since the last chunk was tested.
    size_t pending() const { return slots_.size() - tested_; }
    bool chunk_full() const { return pending() >= chunk_ || policy_.chunk_full(budget_); }
    // Whether the tested slots should go through the engine and out now.
    bool full() const
    {
        return !cfg_.PERM_FLAG || faulted_ || policy_.full(slots_.size() - batch_, held_bytes(), budget_);
    }
    size_t budget() const { return budget_; }

    // Tests the slots added since the last chunk.
    void test_chunk()
    {
        const size_t first = tested_;
        parallel_for(cfg_.threads, static_cast<long>(slots_.size() - first), [&](long c, int thread) {
            Slot &slot = slots_[first + static_cast<size_t>(c)];
            if (slot.fault) return;
            try {
                policy_.test(slot, static_cast<size_t>(c), thread);
            } catch (const kovra::Error &) {
                slot.fault = std::current_exception();
            }
        });
        for (size_t c = first; c < slots_.size(); c++) faulted_ = faulted_ || slots_[c].fault;
        policy_.tested(slots_, first);
        tested_ = slots_.size();
    }

    // Tests what is pending, takes the batch through the first step of its resampling, runs
    // the waiting steps when they hold too much, a slot faulted or `all` asks for it, and
    // writes out the slots done, in order, up to the first one that stops the run.
    void finish(bool all = true)
    {
        test_chunk();
        start_batch();
        if (all || faulted_ || held_bytes() >= batch_share(budget_) / 2) queue_.drain();
        write_done();
        policy_.batch_done();
    }

private:
    // The entities of the batch up to the first slot that faulted go through the first step.
    void start_batch()
    {
        std::vector<EngineEntity *> entities;
        for (size_t c = batch_; c < slots_.size(); c++) {
            Slot &slot = slots_[c];
            if (slot.fault) break;
            if (slot.resample) entities.push_back(&slot.entity);
        }
        if (!entities.empty()) queue_.start(entities);
        batch_ = slots_.size();
    }

    // Writes the slots whose resampling is over, in order, up to the first one that still
    // waits; a slot that faulted, or whose resampled trait stopped the run, ends it.
    void write_done()
    {
        while (!slots_.empty()) {
            Slot &slot = slots_.front();
            if (!slot.fault && slot.resample && !entity_done(slot.entity)) break;
            if (slot.fault) {
                slot.rep.flush();  // what the slot printed before the stop comes first
                std::rethrow_exception(slot.fault);
            }
            policy_.write(slot);
            slot.rep.flush();
            slots_.pop_front();
            batch_--, tested_--;
        }
    }

    // What the waiting entities keep, with the slots held behind them until they are written.
    double held_bytes() const
    {
        return queue_.waiting_bytes() + static_cast<double>(batch_) * static_cast<double>(sizeof(Slot) + 256);
    }

    const RunConfig &cfg_;
    P &policy_;
    size_t chunk_;
    size_t budget_;
    size_t batch_ = 0, tested_ = 0;  // the first slot of the batch, and the first one not tested
    bool faulted_ = false;
    std::deque<Slot> slots_;
    ResampleQueue queue_;
};
