// Resampling one resample at a time, as written before the engine generated blocks of them:
// the adaptive schedule over a callback, resample s generated from the streams with the
// coefficient pool, and |Z| of a score against one resample's null model. The engine's
// blocks, lanes and steps are checked against these, bit for bit.
#pragma once

#include <functional>
#include <vector>

#include "resample/model.h"
#include "resample/schedule.h"

// Computes the statistics of resample s for the tests whose `active` flag is set, writing
// T*[t] for each of them. Generation of the resample is the callee's business.
using ResampleStatistics = std::function<void(long s, const std::vector<char> &active, std::vector<double> &Tstar)>;

// Runs the schedule over `tests` and leaves their counts and p-values.
void run_schedule(std::vector<ScheduleTest> &tests, const ScheduleLimits &limits, const ResampleStatistics &stats);

// Generates resample s (the streams advance as the trait type needs) and refits its null
// model: centerY_perm with SigmaSQ_perm (quantitative) or centerY_perm, v_perm, Iz_perm
// (binary). Coefficients of the first million resamples come from the pool once their range
// is filled; the resample that ends a range marks it filled. On RESAMPLE_ONE_CLASS and
// RESAMPLE_SEPARATED nothing can be fitted.
ResampleStatus generate_resample(const ResampleModel &m, CoefficientPool &pool, RandomStreams &rng, long s,
                                 Resample &r);

// |Z| of the score variable S (N values) against the null model of resample r. SZ: D scratch.
double resampled_stat(const ResampleModel &m, const Resample &r, const double *S, double *SZ);
// The same for a variable given by its n nonzero values val at the subjects idx (ascending).
double resampled_stat_sparse(const ResampleModel &m, const Resample &r, int n, const int *idx, const double *val,
                             double *SZ);
