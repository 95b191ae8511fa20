#include "model.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "nullmodel/nullmodel.h"
#include "numeric/error.h"

static constexpr double TIE_TOLERANCE = 1e-10;

double pool_bytes(int D) { return D > 1 ? static_cast<double>(N_PERM_STEP3) * D * sizeof(double) : 0.0; }

bool allocate_pool(CoefficientPool &pool, int D)
{
    pool.D = D;
    if (D <= 1) return true;
    // calloc rather than a filled vector: writing the zeros would make every page resident.
    pool.gamma.reset(static_cast<double *>(std::calloc(static_cast<size_t>(N_PERM_STEP3) * static_cast<size_t>(D),
                                                       sizeof(double))));
    return pool.gamma != nullptr;
}

void Resample::allocate(int N, int D)
{
    permY_index.assign(static_cast<size_t>(N), 0);
    permY.assign(static_cast<size_t>(N), 0.0);
    centerY_perm.assign(static_cast<size_t>(N), 0.0);
    v_perm.assign(static_cast<size_t>(N), 0.0);
    YZ.assign(static_cast<size_t>(D), 0.0);
    mleZ.assign(static_cast<size_t>(D), 0.0);
    Iz_perm = DMat(0, D - 1, 0, D - 1);
}

RandomStreams streams_at(const ResampleModel &m, long s)
{
    RandomStreams rng;
    // A bootstrap trait takes one main-stream draw per subject, a permutation N - 1
    // permutation-stream draws.
    if (m.binary && m.D > 1)
        rng.main = wh_jump(MAIN_SEED, static_cast<unsigned long long>(s) * static_cast<unsigned long long>(m.N));
    else
        rng.perm = wh_jump(PERM_SEED, static_cast<unsigned long long>(s) * static_cast<unsigned long long>(m.N - 1));
    return rng;
}

void draw_trait(const ResampleModel &m, RandomStreams &rng, Resample &r)
{
    const int N = m.N;
    if (m.binary && m.D > 1) {
        for (int i = 0; i < N; i++) r.permY[i] = rbinomC(rng, m.pY[i], 1);
        return;
    }
    getPermute(rng, r.permY_index.data(), N);
    permuted_trait(m, r.permY_index.data(), r);
}

void permuted_trait(const ResampleModel &m, const int *p, Resample &r)
{
    const int N = m.N;
    if (!m.binary && m.D > 1)
        for (int i = 0; i < N; i++) r.permY[i] = m.RY[p[i]] + m.addZ[i];
    else
        for (int i = 0; i < N; i++) r.permY[i] = (m.binary ? m.y : m.scaleY)[p[i]];
}

// The toolkit's report of a singular matrix (and not, say, of a failed allocation).
static bool singular_report(const kovra::Error &e) { return e.kind == kovra::ErrorKind::singular_matrix; }

ResampleStatus fit_trait(const ResampleModel &m, Resample &r)
{
    const int N = m.N, D = m.D;
    if (!m.binary) {
        // One pass over the subjects; each column's sum still runs in subject order.
        double *YZ = r.YZ.data();
        for (int d = 0; d < D; d++) YZ[d] = 0.0;
        for (int i = 0; i < N; i++) {
            const double yi = r.permY[i], *zi = m.z[i];
            for (int d = 0; d < D; d++) YZ[d] += yi * zi[d];
        }
        for (int d = 0; d < D; d++) {
            double t = 0.0;
            for (int j = 0; j < D; j++) t += m.Iz[d][j] * r.YZ[j];
            r.mleZ[d] = t;
        }
        return RESAMPLE_OK;
    }
    double cases = 0.0;
    for (int i = 0; i < N; i++) cases += r.permY[i];
    // Without a case or a control the log odds of the start are infinite and the
    // information matrix is zero: no fit exists.
    if (cases == 0.0 || cases == N) return RESAMPLE_ONE_CLASS;
    // When the covariates separate the cases from the controls the coefficients run off
    // until the information matrix holds nothing but zeros or NaN, and its inversion
    // ends the run; the caller says which resample that was.
    try {
        return logisticReg_v0(N, D, r.permY.data(), m.z, r.mleZ.data()) == LOGISTIC_CONVERGED ? RESAMPLE_OK
                                                                                               : RESAMPLE_NOT_CONVERGED;
    } catch (const kovra::Error &e) {
        if (!singular_report(e)) throw;
        return RESAMPLE_SEPARATED;
    }
}

ResampleStatus lane_error_status(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const kovra::Error &e) {
        if (!singular_report(e)) throw;
    }
    return RESAMPLE_SEPARATED;
}

ResampleStatus null_of_trait(const ResampleModel &m, const double *gamma, Resample &r)
{
    const int N = m.N, D = m.D;
    if (!m.binary) {
        score_yz_quanTrait_gamma(N, D, r.permY.data(), m.z, gamma, r.centerY_perm.data(), &r.SigmaSQ_perm, nullptr);
        return RESAMPLE_OK;
    }
    try {
        score_yz_gamma(N, D, r.permY.data(), m.z, gamma, r.centerY_perm.data(), r.v_perm.data(), r.Iz_perm);
    } catch (const kovra::Error &e) {
        if (!singular_report(e)) throw;
        return RESAMPLE_SEPARATED;
    }
    return RESAMPLE_OK;
}

bool at_least_as_extreme(double Tstar, double T)
{
    if (std::isnan(Tstar)) return false;
    const double a = std::fabs(Tstar), b = std::fabs(T);
    return a > b || std::fabs(a - b) < TIE_TOLERANCE;
}
