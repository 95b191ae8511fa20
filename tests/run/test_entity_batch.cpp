// The batch both test stages take their variants and genes through: rows leave in the order
// the entities were read, whatever the thread count, and a stop raised while testing one
// entity ends the run after the rows and lines of every entity before it.
#include <gtest/gtest.h>

#include <string>

#include "run/entity_batch.h"
#include "support/capture.h"

namespace {

struct ToySlot : BatchSlot {
    long k = 0;
};

// Each slot prints a line when tested and another when written; slot `faulty` stops the run
// after printing its first line.
struct ToyPolicy {
    using Slot = ToySlot;
    long faulty = -1;

    void test(ToySlot &slot, size_t, int)
    {
        slot.rep.print("test %ld\n", slot.k);
        if (slot.k == faulty) kill_KOVRAf("Error: slot %ld.\n", slot.k);
    }
    void tested(std::deque<ToySlot> &, size_t) {}
    bool chunk_full(size_t) const { return false; }
    bool full(size_t, double, size_t) const { return false; }
    void write(ToySlot &slot) { slot.rep.print("row %ld\n", slot.k); }
    void batch_done() {}
};

TEST(EntityBatch, WritesInReadOrderAndStopsAfterTheRowsBeforeAFault)
{
    const long n = 10;
    for (int threads : {1, 3})
        for (long faulty : {-1L, 0L, 5L, 9L}) {
            RunConfig cfg;
            cfg.threads = threads;
            ResampleRun run;
            Progress line("Toy", n, "slots", false);
            ToyPolicy policy{faulty};
            const Captured c = capture_run([&] {
                EntityBatch<ToyPolicy> batch(cfg, run, line, "slots", 4, policy);
                for (long k = 0; k < n; k++) {
                    if (batch.chunk_full()) {
                        batch.test_chunk();
                        if (batch.full()) batch.finish(false);
                    }
                    batch.add().k = k;
                }
                batch.finish();
            });
            std::string expected;
            for (long k = 0; k < n && k != faulty; k++)
                expected += "test " + std::to_string(k) + "\nrow " + std::to_string(k) + "\n";
            if (faulty >= 0) expected += "test " + std::to_string(faulty) + "\nError: slot " + std::to_string(faulty) + ".\n";
            EXPECT_EQ(c.out, expected) << threads << " threads, fault at " << faulty;
            EXPECT_EQ(c.stopped, faulty >= 0);
        }
}

} // namespace
