// The resampling of variants or genes, shown on its stage's progress line.
#pragma once

#include <string>
#include <vector>

#include "output/progress.h"
#include "resample/cpu_split.h"
#include "resamplerun/resampling.h"

// Runs step k of the engine on the entities (see run_step). While it runs, a shown line ends
// in "resampling step 2 of 3: 45000 of 99000 resamples for 812 of 8192 genes, 1m05s left"
// (`of` counts the entities the running ones came from, `unit` names them; the time left is
// that of the step).
// With the CPU split on (and `split`), the step's CPU by phase follows on standard error.
long run_step_shown(const std::vector<EngineEntity *> &entities, int k, size_t of, ResampleRun &run, int threads,
                    Progress &line, const char *unit, bool split = true);

// Seconds by phase (CPU_PHASES of them) as "generation 1.20 s, refits 3.40 s, ...".
std::string cpu_split_text(const double *seconds);
