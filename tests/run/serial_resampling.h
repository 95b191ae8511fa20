// Resampling one variant or one gene at a time: its whole schedule on resamples generated one
// by one from the reset streams (generate_resample), every statistic computed from the
// entity's own scores (the variant's coded column; the gene's burden scores, VT rows and
// EREC weights estimated again from its carriers on every resampled trait). This is the slow
// path that the resampling engine, which generates each block of resamples once for many
// entities, is checked against: the counts, p-values, warnings and stops must be equal to the
// last bit.
#pragma once

#include "burden/gene_burden.h"
#include "cli/config.h"
#include "input/gene_matrix.h"
#include "resample/engine.h"
#include "resamplerun/resampling.h"
#include "vt/gene_vt.h"

// Runs the schedule of a variant's entity (as variant_entity made it from the coded column
// S) on its own, leaving in e what the engine leaves: counts, p-values, the refits that did
// not converge while it filled the coefficient pool, and the resample that stopped the run.
void serial_variant(ResampleRun &run, const double *S, EngineEntity &e);

// The same for a gene's entity (as gene_entity made it from the gene, its burden work and
// its VT rows).
void serial_gene(const RunConfig &cfg, ResampleRun &run, const GeneData &gene, const BurdenWork &burden,
                 const VtKeep &vt, EngineEntity &e);
