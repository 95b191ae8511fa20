#include "schedule.h"

#include "model.h"

namespace {

struct Step {
    long begin, end;  // resample indices [begin, end)
    double keep;      // a p-value at most this continues (strictly below for the last step)
    bool strict;
};

} // namespace

void run_schedule(std::vector<ScheduleTest> &tests, const ScheduleLimits &limits, const ResampleStatistics &stats)
{
    const size_t T = tests.size();
    std::vector<char> active(T, 0);
    std::vector<double> Tstar(T, 0.0);
    for (size_t t = 0; t < T; t++) {
        tests[t].count = 0;
        active[t] = tests[t].takes_part;
    }
    const Step steps[] = {{0, N_PERM_STEP1, 0.1, false},
                          {N_PERM_STEP1, N_PERM_STEP2, 0.001, false},
                          {N_PERM_STEP2, N_PERM_STEP3, 1e-4, true},
                          {N_PERM_STEP3, limits.MORE, 0.0, true}};
    const int n_steps = limits.more ? 4 : 3;
    for (int k = 0; k < n_steps; k++) {
        const Step &st = steps[k];
        bool any = false;
        for (size_t t = 0; t < T; t++) any = any || active[t];
        if (!any) return;
        for (long s = st.begin; s < st.end; s++) {
            stats(s, active, Tstar);
            for (size_t t = 0; t < T; t++)
                if (active[t] && at_least_as_extreme(Tstar[t], tests[t].observed)) tests[t].count += 1;
        }
        for (size_t t = 0; t < T; t++) {
            if (!active[t]) continue;
            ScheduleTest &x = tests[t];
            x.pvalue = (x.count + 1) / (static_cast<double>(st.end) + 1);
            active[t] = st.strict ? x.pvalue < st.keep : x.pvalue <= st.keep;
            if (k == 2 && active[t] && !limits.more) x.past_million = true;
        }
    }
}
