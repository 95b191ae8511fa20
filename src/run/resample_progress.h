// The resampling of a batch of variants or genes, shown on its stage's progress line.
#pragma once

#include <vector>

#include "output/progress.h"
#include "resampling.h"

// Runs the engine over the batch (see run_engine). While it runs, a shown line ends in
// "resampling step 2 of 3: 45000 of 99000 resamples for 812 of 8192 genes, 1m05s left"
// (`unit` names the entities; the time left is that of the step).
long run_engine_shown(const std::vector<EngineEntity *> &entities, ResampleRun &run, int threads, Progress &line,
                      const char *unit);
