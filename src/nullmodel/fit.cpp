// The fit of the null model: logistic for a binary trait, linear for a quantitative one.
#include <cmath>

#include "model.h"
#include "nullmodel.h"

static void allocate_null_model(long N, long D, int perm_flag, NullModel &nm)
{
    nm.centerY = DVec(0, N - 1);
    nm.v = DVec(0, N - 1);
    nm.pY = DVec(0, N - 1);
    nm.Iz = DMat(0, D - 1, 0, D - 1);
    nm.mleZ = DVec(0, D - 1);
    for (long d = 0; d < D; d++) nm.mleZ[d] = 0.0;
    nm.SigmaSQ = nm.SigmaSQ_scale = 0.0;
    if (perm_flag) {
        nm.scaleY = DVec(0, N - 1);
        nm.centerY_scale = DVec(0, N - 1);
        nm.RY = DVec(0, N - 1);
        nm.addZ = DVec(0, N - 1);
    }
}

int fit_null_model(const PhenoData &pheno, int perm_flag, NullModel &nm, bool spa)
{
    const int N = static_cast<int>(pheno.NROW), D = static_cast<int>(pheno.NCOL);
    const double *y = pheno.y;
    const double *const *z = pheno.z.get();
    allocate_null_model(N, D, perm_flag, nm);
    int not_converged = 0;

    if (pheno.BINARY_Y) {
        not_converged += logisticReg_v0(N, D, y, z, nm.mleZ);
        score_yz_gamma(N, D, y, z, nm.mleZ, nm.centerY, nm.v, nm.Iz);
        // The probabilities the scores were centred on, whatever the intercept-only case does below.
        nm.mu = DVec(0, N - 1);
        for (int i = 0; i < N; i++) nm.mu[i] = y[i] - nm.centerY[i];
        if (spa) nm.spa_groups = spa_groups(N, D, z, nm.mu);
        if (D == 1) {
            // The intercept-only maximum in closed form; the score quantities keep the fit's.
            double ybar = mean(y, 0, N - 1);
            nm.mleZ[0] = std::log(ybar / (1.0 - ybar));
        } else {
            // p_null fits once more: the resampling bootstrap draws from these probabilities.
            not_converged += p_null(N, D, y, z, nm.pY);
        }
        return not_converged;
    }

    score_yz_quanTrait(N, D, y, z, nm.centerY, &nm.SigmaSQ, nm.Iz);
    if (perm_flag) {
        double y_mean = mean(y, 0, N - 1);
        double y_sd = sd(y, 0, N - 1, y_mean);
        for (int i = 0; i < N; i++) nm.scaleY[i] = (y[i] - y_mean) / y_sd;
        // Rewrites Iz with the same values: it depends on z alone.
        score_yz_quanTrait(N, D, nm.scaleY, z, nm.centerY_scale, &nm.SigmaSQ_scale, nm.Iz);
        linearResidual(N, D, nm.scaleY, z, nm.RY);
        for (int i = 0; i < N; i++) nm.addZ[i] = nm.scaleY[i] - nm.centerY_scale[i];
        if (D == 1) nm.mleZ[0] = mean(nm.scaleY, 0, N - 1);
    }
    return not_converged;
}
