/*
 * Lays out the index ranges of the steps and decides from a test's count whether it goes on.
 */
#include "schedule.h"

#include "model.h"

int schedule_steps(const ScheduleLimits &limits, ScheduleStep steps[4])
{
    steps[0] = {0, N_PERM_STEP1, 0.1, false};
    steps[1] = {N_PERM_STEP1, N_PERM_STEP2, 0.001, false};
    steps[2] = {N_PERM_STEP2, N_PERM_STEP3, 1e-4, true};
    steps[3] = {N_PERM_STEP3, limits.MORE, 0.0, true};
    return limits.more ? 4 : 3;
}

void close_step(ScheduleTest &x, const ScheduleLimits &limits, const ScheduleStep steps[4], int k, char &active)
{
    const ScheduleStep &st = steps[k];
    // Divides by st.end, not the step's length, as count runs from resample 0: 99 of 1,000 give
    // 100/1001.
    x.pvalue = (x.count + 1) / (static_cast<double>(st.end) + 1);
    active = st.strict ? x.pvalue < st.keep : x.pvalue <= st.keep;
    if (k == 2 && active && !limits.more) x.past_million = true;
}
