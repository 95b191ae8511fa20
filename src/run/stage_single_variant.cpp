#include "stages.h"

void single_variant_stage(const RunConfig &, RunData &) {}
