// Seeded random draws of the simulator.
//
// Every draw is built from the 64-bit words of std::mt19937_64, whose output sequence the
// C++ standard fixes, with integer and IEEE arithmetic only (no library distributions, no
// transcendental functions), so one seed gives byte-identical files on every platform.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

class SimRandom {
public:
    // Independent streams of one seed: the stream number keeps, for example, the genotypes
    // unchanged when only the weight file's options change.
    SimRandom(uint64_t seed, uint64_t stream);

    uint64_t bits() { return gen_(); }
    // Uniform on [0, 1) with 53 random bits.
    double uniform() { return static_cast<double>(gen_() >> 11) * 0x1.0p-53; }
    // Uniform on 0 .. n-1 for n > 0 from exactly one word (the modulo bias is below n / 2^64),
    // so the number of draws never depends on n.
    uint64_t below(uint64_t n) { return gen_() % n; }
    bool chance(double p) { return uniform() < p; }
    // Approximately standard normal: the sum of 12 uniforms minus 6 (Irwin-Hall), |x| < 6.
    double normal();

private:
    std::mt19937_64 gen_;
};

// Picks k distinct values of 0 .. n-1 (k <= n) by a partial Fisher-Yates shuffle, in the
// order drawn.
std::vector<long> draw_distinct(SimRandom &rng, long n, long k);
