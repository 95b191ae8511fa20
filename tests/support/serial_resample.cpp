/*
 * Generates resamples serially and counts how often their statistics reach the observed ones.
 * run_schedule walks the steps in order and passes resample numbers to a callback;
 * generate_resample draws a trait into a Resample and refits its null model, and the two statistic
 * functions then read that Resample. The pool carries coefficients over to later passes through
 * the same numbers.
 */
#include "serial_resample.h"

#include <cmath>

#include "nullmodel/nullmodel.h"

// The pool range of s, or -1 beyond the pool.
static int pool_range(long s)
{
    if (s < N_PERM_STEP1) return 0;
    if (s < N_PERM_STEP2) return 1;
    if (s < N_PERM_STEP3) return 2;
    return -1;
}

static constexpr long RANGE_LAST[3] = {N_PERM_STEP1 - 1, N_PERM_STEP2 - 1, N_PERM_STEP3 - 1};

// The coefficients of resample s: from the pool when its range is filled; otherwise `fit`
// fills r.mleZ, which goes into the pool below one million.
template <class Fit>
static const double *coefficients(CoefficientPool &pool, long s, Resample &r, Fit fit, ResampleStatus &status)
{
    const int range = pool_range(s);
    double *slot = range >= 0 ? &pool.gamma[static_cast<size_t>(s) * pool.D] : nullptr;
    if (range >= 0 && pool.filled[range]) return slot;
    status = fit();
    if (status == RESAMPLE_ONE_CLASS || status == RESAMPLE_SEPARATED) return nullptr;
    if (!slot) return r.mleZ.data();
    for (int d = 0; d < pool.D; d++) slot[d] = r.mleZ[d];
    // Only the last number of a range marks it filled, so the numbers below it must have been run
    // before. If the last one cannot be fitted, the early return above leaves the range unmarked
    // and its coefficients are fitted again.
    if (s == RANGE_LAST[range]) pool.filled[range] = true;
    return slot;
}

ResampleStatus generate_resample(const ResampleModel &m, CoefficientPool &pool, RandomStreams &rng, long s,
                                 Resample &r)
{
    ResampleStatus status = RESAMPLE_OK;
    // The trait is drawn even when its coefficients are already pooled: null_of_trait needs it,
    // and skipping the draw would leave the streams behind for later resamples.
    draw_trait(m, rng, r);
    // With the intercept alone the coefficient stays the observed one.
    const double *gamma = m.D == 1 ? m.mleZ : coefficients(pool, s, r, [&] { return fit_trait(m, r); }, status);
    if (!gamma) return status;
    const ResampleStatus null_status = null_of_trait(m, gamma, r);
    return null_status != RESAMPLE_OK ? null_status : status;
}

double resampled_stat(const ResampleModel &m, const Resample &r, const double *S, double *SZ)
{
    double U, V, Z;
    // A binary trait brings its own weights and Iz with each resample; for a quantitative one Iz
    // is the model's and only the residual variance changes.
    if (m.binary)
        Z = score_stat(m.N, m.D, r.permY.data(), S, m.z, r.centerY_perm.data(), r.v_perm.data(), r.Iz_perm.get(), SZ,
                       &U, &V);
    else
        Z = score_stat_quanTrait(m.N, m.D, r.permY.data(), S, m.z, r.centerY_perm.data(), r.SigmaSQ_perm, m.Iz, SZ,
                                 &U, &V);
    return std::fabs(Z);
}

double resampled_stat_sparse(const ResampleModel &m, const Resample &r, int n, const int *idx, const double *val,
                             double *SZ)
{
    double U, V, Z;
    if (m.binary)
        Z = score_stat_sparse(n, idx, val, m.D, m.z, r.centerY_perm.data(), r.v_perm.data(), r.Iz_perm.get(), SZ, &U,
                              &V);
    else
        Z = score_stat_quanTrait_sparse(n, idx, val, m.D, m.z, r.centerY_perm.data(), r.SigmaSQ_perm, m.Iz, SZ, &U,
                                        &V);
    return std::fabs(Z);
}

void run_schedule(std::vector<ScheduleTest> &tests, const ScheduleLimits &limits, const ResampleStatistics &stats)
{
    const size_t T = tests.size();
    std::vector<char> active(T, 0);
    std::vector<double> Tstar(T, 0.0);
    for (size_t t = 0; t < T; t++) {
        tests[t].count = 0;
        active[t] = tests[t].takes_part;
    }
    ScheduleStep steps[4];
    const int n_steps = schedule_steps(limits, steps);
    for (int k = 0; k < n_steps; k++) {
        const ScheduleStep &st = steps[k];
        bool any = false;
        for (size_t t = 0; t < T; t++) any = any || active[t];
        if (!any) return;
        for (long s = st.begin; s < st.end; s++) {
            // Tstar may hold old values for inactive tests, so it is read only where the flag is
            // set.
            stats(s, active, Tstar);
            for (size_t t = 0; t < T; t++)
                if (active[t] && at_least_as_extreme(Tstar[t], tests[t].observed)) tests[t].count += 1;
        }
        // Tests are closed only after the whole step, and their counts carry on into the next one.
        for (size_t t = 0; t < T; t++)
            if (active[t]) close_step(tests[t], limits, steps, k, active[t]);
    }
}
