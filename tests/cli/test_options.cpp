/*
 * Checks how option words turn into numbers, and how trait defaults and the resampling maximum are
 * settled from a RunConfig. The tests call these functions directly on values built in memory, so
 * no input files or program run are involved.
 */
#include <gtest/gtest.h>

#include "cli/config.h"
#include "resamplerun/resampling.h"

TEST(Options, LeadingNumericPartOfWords)
{
    // The integer is parsed from the word itself, not cut from the real value: "1e-3x" gives 0.001
    // but 1, since the integer stops at the "e". Unlike with strtod, "inf" and "0x10" give 0.
    struct {
        const char *word;
        double real;
        int32_t integer;
    } cases[] = {
        {"0.01", 0.01, 0},      {"5", 5, 5},           {"-1", -1, -1},
        {"1e-3x", 1e-3, 1},     {"2.5abc", 2.5, 2},    {"abc", 0, 0},
        {"", 0, 0},             {".5", 0.5, 0},        {"1e", 1, 1},
        {"+3.", 3, 3},          {"inf", 0, 0},         {"0x10", 0, 0},
        {"1000001", 1000001, 1000001},
        {"4294967297", 4294967297.0, 2147483647}, // integers beyond 32 bits saturate
        {"-99999999999", -99999999999.0, -2147483648},
    };
    for (const auto &c : cases) {
        EXPECT_DOUBLE_EQ(option_real(c.word), c.real) << c.word;
        EXPECT_EQ(option_int(c.word), c.integer) << c.word;
    }
}

TEST(Options, TraitDependentDefaults)
{
    RunConfig q;
    settle_trait_defaults(q, 0);
    EXPECT_EQ(q.MAC_LB, 1);
    EXPECT_EQ(q.DELTA, 2.0);

    RunConfig b;
    settle_trait_defaults(b, 1);
    EXPECT_EQ(b.MAC_LB, 5);
    EXPECT_EQ(b.DELTA, 1.0);

    // mallele and mdelta mark the two values as given; without them trait 0 would set 1 and 2.0,
    // as for q above.
    RunConfig given;
    given.mallele = 1, given.MAC_LB = 3, given.mdelta = 1, given.DELTA = 0.5;
    settle_trait_defaults(given, 0);
    EXPECT_EQ(given.MAC_LB, 3);
    EXPECT_EQ(given.DELTA, 0.5);
}

// A -resample count that is not above one million, or above 100 million, leaves the maximum at
// one million even after an earlier count in range raised the flag for more.
TEST(Options, ResampleMaximum)
{
    struct {
        int mmore;
        int32_t MORE;
        bool more;
    } cases[] = {
        {0, -1, false},        {0, 1000000, false},  {1, 1000001, true},      {1, 100000000, true},
        {1, 1000, false},      {1, -1, false},       {1, 100000001, false},   {1, 0, false},
    };
    for (const auto &c : cases) {
        RunConfig cfg;
        cfg.PERM_FLAG = 1, cfg.mmore = c.mmore, cfg.MORE = c.MORE;
        const ScheduleLimits l = resample_limits(cfg);
        EXPECT_EQ(l.more, c.more) << c.MORE;
        // MORE is compared only when the flag is up; for a count like 1000 just the lowered flag
        // is checked.
        if (c.more) {
            EXPECT_EQ(l.MORE, c.MORE);
        }
    }
}
