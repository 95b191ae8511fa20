/*
 * Derives each generator's start from seed and stream number, and builds normal draws and distinct
 * picks from the class's uniform words.
 */
#include "random.h"

// SplitMix64 finaliser: spreads nearby seeds and stream numbers over the whole seed space.
static uint64_t mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

SimRandom::SimRandom(uint64_t seed, uint64_t stream)
    : gen_(mix64(seed + 0x9E3779B97F4A7C15ULL * (stream + 1)))
{
}

double SimRandom::normal()
{
    // Each uniform has mean 1/2 and variance 1/12, so twelve sum to mean 6 and variance 1.
    double s = 0.0;
    for (int k = 0; k < 12; k++) s += uniform();
    return s - 6.0;
}

std::vector<long> draw_distinct(SimRandom &rng, long n, long k)
{
    std::vector<long> pool(static_cast<size_t>(n));
    for (long i = 0; i < n; i++) pool[i] = i;
    for (long i = 0; i < k; i++) {
        // Positions before i are already picked; with n = 5 and i = 1, j is one of 1 to 4, and j =
        // i keeps the value in place.
        long j = i + static_cast<long>(rng.below(static_cast<uint64_t>(n - i)));
        std::swap(pool[i], pool[j]);
    }
    pool.resize(static_cast<size_t>(k));
    return pool;
}
