// Resampling p-values in the run: the run-wide streams, coefficient pool and work arrays, and
// the schedules of one common variant and of one gene's tests.
#pragma once

#include <string>

#include "config.h"
#include "context.h"
#include "gene_output.h"
#include "gene_report.h"
#include "input/gene_matrix.h"
#include "resample/model.h"
#include "resample/schedule.h"

struct BurdenWork;
struct VtKeep;

// Everything the resampling keeps for the whole run.
struct ResampleRun {
    ResampleModel model;
    CoefficientPool pool;
    RandomStreams rng;
    Resample r;
    ScheduleLimits limits;
};

// Allocates the coefficient pool before any work, stopping the run with the memory it needs
// when that cannot be had.
void allocate_resampling(const RunConfig &cfg, const RunData &data, ResampleRun &run);

// How far the schedules may go: past one million resamples, up to MORE, only when the
// last -resample count lies between 1,000,001 and 100,000,000.
ScheduleLimits resample_limits(const RunConfig &cfg);

// Binds the run's resampling to the fitted null model.
void bind_resampling(const RunConfig &cfg, const RunData &data, ResampleRun &run);

// Resampling p-value of one common variant whose asymptotic test gave Z (coded column S).
// Prints the logistic refit warnings and the variant's resampling warning itself.
double variant_resampling(const RunData &data, ResampleRun &run, const std::string &snpID, const double *S, double Z);

// The gene's resampling p-values (T1_R, T5_R, MB_R, VT_R, EREC_R) into res, with its
// console lines and warnings queued on rep.
void gene_resampling(const RunConfig &cfg, const RunData &data, ResampleRun &run, const GeneData &gene,
                     const BurdenWork &burden, const VtKeep &vt, GeneReport &rep, GeneResult &res);
