// The two random streams, the Bernoulli draw and the shuffle: literal values after a reset,
// how many uniforms each call consumes, and the jump-ahead against sequential draws.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "resample/streams.h"

namespace {

bool same_state(const WHStream &a, const WHStream &b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

TEST(Streams, FirstDrawsAfterReset)
{
    struct Case {
        const char *name;
        double (*draw)(RandomStreams &);
        WHStream RandomStreams::*stream;
        double u[3];
        WHStream first;
    };
    const Case cases[] = {
        {"main", runifC3, &RandomStreams::main, {0.2315964461896911, 0.23058419457385404, 0.1791529343983682},
         {24232, 16042, 27343}},
        {"permutation", runifC3P, &RandomStreams::perm, {0.06890598309532381, 0.6253789143280275, 0.630703186515472},
         {13256, 7174, 11955}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RandomStreams r;
        r.main = {1, 2, 3}; // a stream far from its seed; the reset must bring it back
        r.perm = {4, 5, 6};
        for (int reset = 0; reset < 2; reset++) {
            r = RandomStreams{};
            EXPECT_EQ(c.draw(r), c.u[0]);
            EXPECT_TRUE(same_state(r.*c.stream, c.first));
            EXPECT_EQ(c.draw(r), c.u[1]);
            EXPECT_EQ(c.draw(r), c.u[2]);
        }
    }
    // Each draw advances its own stream only.
    RandomStreams r;
    runifC3(r);
    EXPECT_TRUE(same_state(r.perm, PERM_SEED));
    runifC3P(r);
    EXPECT_TRUE(same_state(r.main, wh_jump(MAIN_SEED, 1)));
}

TEST(Streams, BinomialDrawTakesOneUniformAndItsThreshold)
{
    // The threshold above one half is 1 - pp as computed in double precision.
    EXPECT_EQ(1 - 0.7, 0.30000000000000004);
    struct Case {
        double pp;
        bool (*one)(double u);
    };
    const Case cases[] = {
        {0.0, [](double) { return false; }},
        {0.3, [](double u) { return u < 0.3; }},
        {0.5, [](double u) { return u < 0.5; }},
        {0.7, [](double u) { return u >= 1 - 0.7; }},
        {1.0, [](double) { return true; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pp);
        RandomStreams r, peek;
        int ones = 0;
        for (int k = 0; k < 3000; k++) {
            const double u = runifC3(peek);
            const double b = rbinomC(r, c.pp, 1);
            ASSERT_EQ(b, c.one(u) ? 1.0 : 0.0) << "draw " << k << ", u = " << u;
            ASSERT_TRUE(same_state(r.main, peek.main));
            ones += b == 1.0;
        }
        EXPECT_TRUE(same_state(r.perm, PERM_SEED)); // the permutation stream is not touched
        EXPECT_NEAR(ones / 3000.0, c.pp, 0.03);
    }
}

TEST(Streams, PermutationsAndTheirConsumption)
{
    RandomStreams r;
    std::vector<int> per(5, -7);
    getPermute(r, per.data(), 5);
    EXPECT_EQ(per, (std::vector<int>{4, 3, 1, 2, 0}));
    EXPECT_TRUE(same_state(r.perm, wh_jump(PERM_SEED, 4)));
    EXPECT_TRUE(same_state(r.main, MAIN_SEED));

    // One subject: [0] and no uniform; no subject: nothing written and no uniform.
    RandomStreams r1;
    int one[2] = {-7, -7};
    getPermute(r1, one, 1);
    EXPECT_EQ(one[0], 0);
    EXPECT_EQ(one[1], -7);
    getPermute(r1, one + 1, 0);
    EXPECT_EQ(one[1], -7);
    EXPECT_TRUE(same_state(r1.perm, PERM_SEED));
}

TEST(Streams, JumpEqualsSequentialDraws)
{
    for (unsigned long long k : {0ULL, 1ULL, 2ULL, 999ULL, 123457ULL}) {
        for (WHStream seed : {MAIN_SEED, PERM_SEED}) {
            WHStream s = seed;
            for (unsigned long long i = 0; i < k; i++) wh_uniform(s);
            EXPECT_TRUE(same_state(wh_jump(seed, k), s)) << "k = " << k;
        }
    }
}

// The lane draws must be those of rbinomC on each lane's own stream, bit for bit, for any
// number of lanes, for probabilities at and around the flip at one half, and for
// probabilities at and next to a lane's own uniform, where the comparison turns on the last bit.
// Both streams come back to their seeds after WH_PERIOD draws and at no shorter period (no
// quotient by a prime factor of it returns); the check of a run's draws holds at the bound.
TEST(Streams, PeriodAndTheResamplesThatFitInIt)
{
    for (const WHStream &seed : {MAIN_SEED, PERM_SEED}) {
        EXPECT_TRUE(same_state(wh_jump(seed, WH_PERIOD), seed));
        for (unsigned long long p : {2ULL, 3ULL, 7ULL, 23ULL, 47ULL, 5051ULL, 15161ULL})
            EXPECT_FALSE(same_state(wh_jump(seed, WH_PERIOD / p), seed)) << p;
    }
    struct Case {
        unsigned long long resamples, draws;
        bool fits;
    };
    const Case cases[] = {
        {1000000, 6953607, true},      {1000001, 6953607, false}, {99338674, 69999, true},
        {99338675, 69999, false},      {100000000, 69536, true},  {100000000, 69537, false},
        {WH_PERIOD, 1, true},          {WH_PERIOD + 1, 1, false}, {5, 0, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(resamples_fit_period(c.resamples, c.draws), c.fits) << c.resamples << " x " << c.draws;
}

TEST(Streams, LanesOfBernoulliDrawsEqualScalarDraws)
{
    const int N = 4000;
    std::vector<double> pp(N);
    for (int i = 0; i < N; i++) pp[i] = (i % 97) / 96.0;  // 0, ..., 0.5, ..., 1
    pp[1] = 0.5, pp[2] = 0.5 + 1e-17, pp[3] = 1e-300, pp[4] = 1.0 - 1e-16;
    for (int lanes = 1; lanes <= 8; lanes++) {
        WHStream start[8] = {};
        std::vector<double> got(static_cast<size_t>(N) * 8, -1.0);
        for (int l = 0; l < lanes; l++)
            start[l] = wh_jump(MAIN_SEED, static_cast<unsigned long long>(l) * 7919ULL * static_cast<unsigned>(lanes));
        for (int i = 100; i < 2000; i++) {
            WHStream s = wh_jump(start[i % lanes], static_cast<unsigned long long>(i));
            const double u = wh_uniform(s);
            if (u <= 0.5) pp[i] = i % 3 == 0 ? u : std::nextafter(u, i % 3 == 1 ? 0.0 : 1.0);
        }
        bernoulli_lanes(start, lanes, pp.data(), N, got.data());
        for (int l = 0; l < 8; l++) {
            RandomStreams r;
            r.main = start[l];
            for (int i = 0; i < N; i++)
                ASSERT_EQ(got[static_cast<size_t>(i) * 8 + l], l < lanes ? rbinomC(r, pp[i], 1) : 0.0)
                    << "lanes " << lanes << ", lane " << l << ", subject " << i;
        }
    }
}

// Each lane's shuffle must be getPermute's on its own stream, for any number of lanes and
// for the smallest sizes.
TEST(Streams, LanesOfShufflesEqualScalarShuffles)
{
    for (int per_n : {1, 2, 3, 500, 2001})
        for (int lanes = 1; lanes <= 8; lanes++) {
            WHStream start[8] = {};
            for (int l = 0; l < lanes; l++)
                start[l] = wh_jump(PERM_SEED, static_cast<unsigned long long>(l + 3) * static_cast<unsigned>(per_n));
            std::vector<int> got(static_cast<size_t>(per_n) * 8, -1), want(static_cast<size_t>(per_n));
            permute_lanes(start, lanes, got.data(), per_n);
            for (int l = 0; l < lanes; l++) {
                RandomStreams r;
                r.perm = start[l];
                getPermute(r, want.data(), per_n);
                ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin() + static_cast<long>(l) * per_n))
                    << per_n << " subjects, " << lanes << " lanes, lane " << l;
            }
        }
}

} // namespace
