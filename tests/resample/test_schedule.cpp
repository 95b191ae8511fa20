// The adaptive schedule on synthetic statistics: where each step stops, the p-value after the
// last step a test took part in, the counting rule, and which resamples are asked for.
#include <cmath>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "resample/schedule.h"
#include "support/serial_resample.h"

namespace {

constexpr double OBSERVED = 5.0;

struct Case {
    const char *name;
    std::function<double(long s)> Tstar; // the resampled statistic of resample s
    bool more;
    long MORE;
    double p;
    long resamples; // how many resamples the schedule asks for
    bool past_million;
};

TEST(Schedule, StepsStopsAndCounts)
{
    const Case cases[] = {
        {"100 exceedances stop after the first step", [](long s) { return s < 100 ? 9.0 : 1.0; }, false, 0,
         101.0 / 1001, 1000, false},
        {"99 exceedances go on; 199 after the second step stop",
         [](long s) { return s < 99 || (s >= 1000 && s < 1100) ? 9.0 : 1.0; }, false, 0, 200.0 / 100001, 100000,
         false},
        {"never exceeded: one million and the warning", [](long) { return 1.0; }, false, 0, 1.0 / 1000001, 1000000,
         true},
        {"never exceeded with a larger maximum", [](long) { return 1.0; }, true, 1200000, 1.0 / 1200001, 1200000,
         false},
        {"100 in the third step stop there", [](long s) { return s >= 100000 && s < 100100 ? 9.0 : 1.0; }, true,
         1200000, 101.0 / 1000001, 1000000, false},
        {"99 in the third step go on to the larger maximum",
         [](long s) { return s >= 100000 && s < 100099 ? 9.0 : 1.0; }, true, 1200000, 100.0 / 1200001, 1200000,
         false},
        // Within 1e-10 of the observed value counts, a sign does not matter, NaN never counts.
        {"ties, signs and NaN",
         [](long s) {
             return s % 3 == 0 ? -(OBSERVED + 5e-11) : s % 3 == 1 ? std::nan("") : OBSERVED - 2e-10;
         },
         false, 0, 335.0 / 1001, 1000, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ScheduleTest> tests(1);
        tests[0].observed = OBSERVED;
        tests[0].takes_part = true;
        long asked = 0, next = 0;
        bool in_order = true;
        run_schedule(tests, {c.more, c.MORE}, [&](long s, const std::vector<char> &active, std::vector<double> &T) {
            in_order = in_order && s == next && active[0];
            next = s + 1;
            asked++;
            T[0] = c.Tstar(s);
        });
        EXPECT_TRUE(in_order);
        EXPECT_EQ(asked, c.resamples);
        EXPECT_EQ(tests[0].pvalue, c.p);
        EXPECT_EQ(tests[0].past_million, c.past_million);
    }
}

// Tests leave the running one by one; a step covers its whole range for the last of them; a
// test outside the schedule keeps the not-computed value.
TEST(Schedule, TestsLeaveOnTheirOwn)
{
    std::vector<ScheduleTest> tests(3);
    for (auto &t : tests) t.observed = OBSERVED;
    tests[0].takes_part = tests[1].takes_part = true;
    long asked = 0, asked_for_0_late = 0, asked_for_2 = 0;
    run_schedule(tests, {false, 0}, [&](long s, const std::vector<char> &active, std::vector<double> &T) {
        asked++;
        if (s >= 1000 && active[0]) asked_for_0_late++;
        if (active[2]) asked_for_2++;
        T[0] = s % 5 == 0 ? 9.0 : 1.0;         // 200 of the first 1,000: out after step 1
        T[1] = s >= 1000 && s < 1500 ? 9.0 : 1.0; // 500 in step 2: out after it
        T[2] = 9.0;
    });
    EXPECT_EQ(asked, 100000);
    EXPECT_EQ(asked_for_0_late, 0);
    EXPECT_EQ(asked_for_2, 0);
    EXPECT_EQ(tests[0].pvalue, 201.0 / 1001);
    EXPECT_EQ(tests[1].pvalue, 501.0 / 100001);
    EXPECT_EQ(tests[2].pvalue, 99.0);
}

} // namespace
