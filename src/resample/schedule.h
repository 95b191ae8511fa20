// The adaptive resampling schedule shared by the single-variant tests and the tests of a
// gene: every test starts with 1,000 resamples and goes on to 100,000, 1,000,000 and (when
// allowed) a larger maximum only while its own p-value stays small. All tests of one run of
// the schedule see the same resamples; a step always covers its whole index range.
#pragma once

#include <vector>

#include "numeric/pvalue.h"

// One test of a schedule. Fill `observed` and `takes_part`; the schedule fills the rest.
struct ScheduleTest {
    double observed = 0.0;    // the observed statistic (absolute value)
    bool takes_part = false;  // whether the test enters step 1
    double count = 0;         // resamples at least as extreme so far
    double pvalue = PVALUE_NOT_COMPUTED;  // (count + 1) / (resamples + 1) after its last step
    bool past_million = false;  // still below 1e-4 after one million resamples, without a larger maximum
};

struct ScheduleLimits {
    bool more = false;  // a maximum above one million was allowed
    long MORE = 0;      // that maximum
};

// One step of the schedule: resample indices [begin, end); a test whose p-value is at most
// `keep` (strictly below when `strict`) goes on to the next step.
struct ScheduleStep {
    long begin, end;
    double keep;
    bool strict;
};

// The steps a run may take (3, or 4 with a larger maximum) into steps[0..3].
int schedule_steps(const ScheduleLimits &limits, ScheduleStep steps[4]);

// Closes step k for one test that took part in it: its p-value, and whether it goes on.
void close_step(ScheduleTest &x, const ScheduleLimits &limits, const ScheduleStep steps[4], int k, char &active);
