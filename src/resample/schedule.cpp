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
    x.pvalue = (x.count + 1) / (static_cast<double>(st.end) + 1);
    active = st.strict ? x.pvalue < st.keep : x.pvalue <= st.keep;
    if (k == 2 && active && !limits.more) x.past_million = true;
}

void run_schedule(std::vector<ScheduleTest> &tests, const ScheduleLimits &limits, const ResampleStatistics &stats)
{
    const size_t T = tests.size();
    std::vector<char> active(T, 0);
    std::vector<double> Tstar(T, 0.0);
    for (size_t t = 0; t < T; t++) {
        tests[t].count = 0;
        active[t] = tests[t].takes_part;
    }
    ScheduleStep steps[4];
    const int n_steps = schedule_steps(limits, steps);
    for (int k = 0; k < n_steps; k++) {
        const ScheduleStep &st = steps[k];
        bool any = false;
        for (size_t t = 0; t < T; t++) any = any || active[t];
        if (!any) return;
        for (long s = st.begin; s < st.end; s++) {
            stats(s, active, Tstar);
            for (size_t t = 0; t < T; t++)
                if (active[t] && at_least_as_extreme(Tstar[t], tests[t].observed)) tests[t].count += 1;
        }
        for (size_t t = 0; t < T; t++)
            if (active[t]) close_step(tests[t], limits, steps, k, active[t]);
    }
}
