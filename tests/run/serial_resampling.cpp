#include "serial_resampling.h"

#include <vector>

#include "nullmodel/score_set.h"
#include "erec/erec.h"
#include "resample/streams.h"
#include "support/serial_resample.h"

namespace {

// Thrown out of the schedule by a resampled trait that no logistic model fits.
struct Stopped {};

// Generates resample s into r from the streams, counting the refits that did not converge on
// e and stopping at a trait no model fits, as the engine records them.
void generate(ResampleRun &run, RandomStreams &rng, long s, Resample &r, EngineEntity &e)
{
    const ResampleStatus st = generate_resample(run.model, run.pool, rng, s, r);
    if (st == RESAMPLE_NOT_CONVERGED) e.not_converged++;
    if (st == RESAMPLE_ONE_CLASS || st == RESAMPLE_SEPARATED) {
        e.stop_at = s;
        e.stop = st;
        throw Stopped{};
    }
}

double resampled_stat(const ResampleModel &m, const Resample &r, const SparseColumn &S, double *SZ)
{
    return resampled_stat_sparse(m, r, static_cast<int>(S.idx.size()), S.idx.data(), S.val.data(), SZ);
}

// The signed score of a variant on a trait's residuals.
double signed_score(const SparseScore &S, const double *centerY)
{
    double u = 0.0;
    for (size_t k = 0; k < S.idx.size(); k++) u += S.val[k] * centerY[S.idx[k]];
    return u;
}

// Runs the schedule of e with `stats` filling the statistics of one resample, the streams
// reset first, and closes e as the engine leaves a done entity.
template <class Stats> void run_alone(ResampleRun &run, EngineEntity &e, Stats &&stats)
{
    RandomStreams rng;
    Resample r;
    r.allocate(run.model.N, run.model.D);
    e.not_converged = 0;
    e.stop_at = -1;
    e.stop = RESAMPLE_OK;
    try {
        run_schedule(e.tests, run.limits, [&](long s, const std::vector<char> &active, std::vector<double> &Tstar) {
            generate(run, rng, s, r, e);
            stats(r, active, Tstar);
        });
    } catch (const Stopped &) {
    }
    e.next_step = -1;
}

} // namespace

void serial_variant(ResampleRun &run, const double *S, EngineEntity &e)
{
    const ResampleModel &m = run.model;
    std::vector<double> SZ(static_cast<size_t>(m.D));
    run_alone(run, e, [&](const Resample &r, const std::vector<char> &, std::vector<double> &Tstar) {
        Tstar[0] = resampled_stat(m, r, S, SZ.data());
    });
}

void serial_gene(const RunConfig &cfg, ResampleRun &run, const GeneData &gene, const BurdenWork &burden,
                 const VtKeep &vt, EngineEntity &e)
{
    const ResampleModel &m = run.model;
    const int F = cfg.N_FIX;
    const size_t VT = static_cast<size_t>(F), EREC = VT + 1;
    const VariantTests &variants = e.variants;
    const size_t K = variants.cols.size();
    std::vector<double> SZ(static_cast<size_t>(m.D)), U(K), Z(K), erec_w;
    SparseColumn S_opp[2];
    run_alone(run, e, [&](const Resample &r, const std::vector<char> &active, std::vector<double> &Tstar) {
        for (int t = 0; t < F; t++)
            if (active[t]) Tstar[t] = resampled_stat(m, r, burden.S[t], SZ.data());
        if (active[VT]) {
            double t_max = 0.0;
            for (int row = 0; row < vt.N_VT; row++) {
                const double z = resampled_stat(m, r, vt.row(row), SZ.data());
                if (z > t_max) t_max = z;
            }
            Tstar[VT] = t_max;
        }
        if (active[EREC]) {
            // The weights estimated again on the resampled trait.
            getS_opp_carriers(gene.c, m.binary, r.permY.data(), gene.maf, cfg.MAF_UB, cfg.DELTA, erec_w, S_opp);
            Tstar[EREC] = erec_combine(resampled_stat(m, r, S_opp[0], SZ.data()),
                                       resampled_stat(m, r, S_opp[1], SZ.data()));
        }
        bool any = false;
        for (size_t t = EREC + 1; t < Tstar.size(); t++) any = any || active[t];
        if (!any) return;
        // -omnibus: SKAT, SKAT-O and ACAT-V from every variant's score on the trait.
        for (size_t j = 0; j < K; j++) {
            const SparseScore &c = variants.cols[j];
            U[j] = signed_score(c, r.centerY_perm.data());
            Z[j] = resampled_stat_sparse(m, r, static_cast<int>(c.idx.size()), c.idx.data(), c.val.data(),
                                         SZ.data());
        }
        const double sigma2 = m.binary ? 1.0 : r.SigmaSQ_perm;
        for (size_t t = EREC + 1; t < Tstar.size(); t++)
            if (active[t]) Tstar[t] = variant_stat(variants, e.defs[t].variant, U.data(), Z.data(), 1, sigma2);
    });
}
