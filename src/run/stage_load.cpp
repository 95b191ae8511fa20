#include "stages.h"

void load_stage(RunConfig &, RunData &) {}
