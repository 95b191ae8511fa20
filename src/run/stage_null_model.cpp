#include "stages.h"

void null_model_stage(RunConfig &, RunData &) {}
