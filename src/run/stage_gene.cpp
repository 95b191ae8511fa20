#include "stages.h"

void gene_stage(const RunConfig &, RunData &) {}
