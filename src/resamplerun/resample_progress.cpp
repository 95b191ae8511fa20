/*
 * Wraps run_step with reporting and passes its return value on unchanged. With the CPU split on,
 * run_step_shown hands over to step_with_split, which calls it back with the split off and prints
 * the phase times afterwards. Otherwise a callback after each block rewrites the progress line, if
 * one is shown.
 */
#include "resample_progress.h"

#include <chrono>
#include <cstdio>
#include <string>

// Indexed by phase, so the order must match that of the seconds passed to cpu_split_text.
static const char *const PHASE_NAMES[CPU_PHASES] = {"generation", "refits", "null models", "scoring"};

std::string cpu_split_text(const double *seconds)
{
    std::string text;
    char part[64];
    for (int p = 0; p < CPU_PHASES; p++) {
        std::snprintf(part, sizeof part, "%s%s %.2f s", p ? ", " : "", PHASE_NAMES[p], seconds[p]);
        text += part;
    }
    return text;
}

// The CPU of one step's call, by phase, on standard error when the split is on.
static long step_with_split(const std::vector<EngineEntity *> &entities, int k, size_t of, ResampleRun &run,
                            int threads, Progress &line, const char *unit)
{
    double before[CPU_PHASES], after[CPU_PHASES];
    cpu_split_seconds(before);
    // Passing false for split is what ends the mutual recursion: with true this call would come
    // straight back here.
    const long stopped = run_step_shown(entities, k, of, run, threads, line, unit, false);
    cpu_split_seconds(after);
    // The readings are running totals, so the step's own share is the difference.
    for (int p = 0; p < CPU_PHASES; p++) after[p] -= before[p];
    ScheduleStep steps[4];
    schedule_steps(run.limits, steps);
    std::fprintf(stderr, "CPU split, step %d, %zu %s, %ld resamples: %s\n", k + 1, entities.size(), unit,
                 steps[k].end - steps[k].begin, cpu_split_text(after).c_str());
    return stopped;
}

long run_step_shown(const std::vector<EngineEntity *> &entities, int k, size_t of, ResampleRun &run, int threads,
                    Progress &line, const char *unit, bool split)
{
    if (split && cpu_split_on()) return step_with_split(entities, k, of, run, threads, line, unit);
    if (!line.shown()) return run_step(entities, k, run.limits, run.model, run.pool, threads);
    using Clock = std::chrono::steady_clock;
    ScheduleStep steps[4];
    const int n_steps = schedule_steps(run.limits, steps);
    const Clock::time_point step_start = Clock::now();
    const ScheduleStep &s = steps[k];
    const long stopped =
        run_step(entities, k, run.limits, run.model, run.pool, threads, [&](int, long resamples, size_t running) {
            // The callback counts from the start of the schedule; subtracting s.begin gives the
            // progress within this step.
            std::string text = "resampling step " + std::to_string(k + 1) + " of " + std::to_string(n_steps) + ": " +
                               std::to_string(resamples - s.begin) + " of " + std::to_string(s.end - s.begin) +
                               " resamples for " + std::to_string(running) + " of " + std::to_string(of) + " " +
                               unit;
            // The time left of the step, from its own pace (the stage's count stands still).
            const double spent = std::chrono::duration<double>(Clock::now() - step_start).count();
            // Waits a second for a steadier pace. In the step from 1,000 to 100,000, reaching
            // 34,000 after 10 s means 33,000 done and 66,000 to go, so 20 s left.
            if (spent > 1 && resamples < s.end)
                text += ", " + duration_text(spent * (s.end - resamples) / (resamples - s.begin)) + " left";
            line.note(text);
        });
    // Also reached when a resampled trait stopped the step early, so its last progress text is
    // replaced either way.
    line.note("");
    return stopped;
}
