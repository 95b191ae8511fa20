// The size of a block of resamples: the standard 64 MB at small N, two lane groups per thread
// once four would pass it, never past the budget's share and never less than one lane group.
#include <gtest/gtest.h>

#include "resample/block.h"

namespace {

constexpr double MB = 1024.0 * 1024;

struct SizeCase {
    int N, D, threads;
    double share;
    int resamples;  // what a block holds
};

TEST(BlockSize, HoldsTheLaneGroupsItWasSizedFor)
{
    const SizeCase cases[] = {
        {5000, 6, 2, 3000 * MB, 552},     // small N: the standard 64 MB
        {50000, 6, 2, 3000 * MB, 32},     // two lane groups per thread, not four
        {50000, 6, 3, 3000 * MB, 48},
        {50000, 16, 7, 3000 * MB, 112},
        {200000, 6, 1, 3000 * MB, 16},
        {50000, 6, 2, 20 * MB, 16},       // the budget's share holds two groups
        {50000, 6, 2, 1 * MB, 8},         // nor even one: one group all the same
        {100, 1, 2, 3000 * MB, 4096},     // the largest block
    };
    for (const SizeCase &c : cases) {
        const double bytes = resample_block_bytes(c.N, c.D, c.threads, c.share);
        EXPECT_EQ(block_capacity(c.N, c.D, bytes), c.resamples) << c.N << " subjects, " << c.threads << " threads";
    }
}

} // namespace
