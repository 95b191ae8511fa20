#include "resample_progress.h"

#include <chrono>
#include <string>

long run_step_shown(const std::vector<EngineEntity *> &entities, int k, size_t of, ResampleRun &run, int threads,
                    Progress &line, const char *unit)
{
    if (!line.shown()) return run_step(entities, k, run.limits, run.model, run.pool, threads);
    using Clock = std::chrono::steady_clock;
    ScheduleStep steps[4];
    const int n_steps = schedule_steps(run.limits, steps);
    const Clock::time_point step_start = Clock::now();
    const ScheduleStep &s = steps[k];
    const long stopped =
        run_step(entities, k, run.limits, run.model, run.pool, threads, [&](int, long resamples, size_t running) {
            std::string text = "resampling step " + std::to_string(k + 1) + " of " + std::to_string(n_steps) + ": " +
                               std::to_string(resamples - s.begin) + " of " + std::to_string(s.end - s.begin) +
                               " resamples for " + std::to_string(running) + " of " + std::to_string(of) + " " +
                               unit;
            // The time left of the step, from its own pace (the stage's count stands still).
            const double spent = std::chrono::duration<double>(Clock::now() - step_start).count();
            if (spent > 1 && resamples < s.end)
                text += ", " + duration_text(spent * (s.end - resamples) / (resamples - s.begin)) + " left";
            line.note(text);
        });
    line.note("");
    return stopped;
}
