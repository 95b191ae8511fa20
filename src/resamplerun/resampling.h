// Resampling p-values in the run: the run-wide streams, coefficient pool and work arrays, and
// the schedules of one common variant and of one gene's tests.
#pragma once

#include <string>

#include "cli/config.h"
#include "genestep/gene_tests.h"
#include "output/gene_output.h"
#include "output/gene_report.h"
#include "input/gene_matrix.h"
#include "resample/engine.h"
#include "resample/model.h"
#include "resample/schedule.h"

struct BurdenWork;
struct VtKeep;

// Everything the resampling keeps for the whole run.
struct ResampleRun {
    ResampleModel model;
    CoefficientPool pool;
    ScheduleLimits limits;
};

// Allocates the coefficient pool before any work, stopping the run with the memory it needs
// when that cannot be had, or when its largest resample count would draw past the period of
// the random stream.
void allocate_resampling(const RunConfig &cfg, const TestData &data, ResampleRun &run);

// How far the schedules may go: past one million resamples, up to MORE, only when the
// last -resample count lies between 1,000,001 and 100,000,000.
ScheduleLimits resample_limits(const RunConfig &cfg);

// Binds the run's resampling to the fitted null model.
void bind_resampling(const RunConfig &cfg, const TestData &data, ResampleRun &run);

// A common variant whose asymptotic test gave Z (coded column S) as an entity of the
// resampling engine, and its resampling p-value and report lines once the engine has run:
// the logistic refit warnings, a stop, and the variant's resampling warning.
void variant_entity(const TestData &data, const ResampleRun &run, const double *S, double Z, EngineEntity &e);
double variant_entity_results(const EngineEntity &e, const std::string &snpID, GeneReport &rep);

// A gene as an entity of the resampling engine: its tests T1, T5, MB (N_FIX of them), VT,
// EREC and, with -omnibus, SKAT, SKAT-O and ACAT-V; false when nothing is drawn for it.
bool gene_entity(const RunConfig &cfg, const TestData &data, const ResampleRun &run, const GeneData &gene,
                 BurdenWork &burden, const VtKeep &vt, GeneResult &res, EngineEntity &e);
// Its resampling p-values (T1_R, T5_R, MB_R, VT_R, EREC_R, ...) into res and its console
// lines and warnings onto rep once the engine has run; false when a resampled trait stopped
// the run (rep then ends with the stop).
bool gene_entity_results(const RunConfig &cfg, const EngineEntity &e, const std::string &geneID, GeneReport &rep,
                         GeneResult &res);

// Score entries an entity holds: what a batch of entities costs in memory.
size_t entity_entries(const EngineEntity &e);
