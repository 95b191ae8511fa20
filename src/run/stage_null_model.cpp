// The null-model stage: checks of the trait and covariates (null_model_checks.cpp),
// trait-dependent defaults, and the fit (logistic for a binary trait, linear for a
// quantitative one).
#include <cmath>
#include <cstdio>
#include <utility>

#include "numeric/error.h"
#include "nullmodel/nullmodel.h"
#include "stages.h"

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

bool fit_null_model_early(const RunConfig &cfg, RunData &data)
{
    if (!null_model_input_fault(cfg.phenotype, data.pheno).empty()) return false;
    NullModel nm;
    int not_converged = 0;
    try {
        not_converged = fit_null_model(data.pheno, cfg.PERM_FLAG, nm, cfg.spa);
    } catch (const kovra::Error &) {
        return false;
    }
    if (!null_model_result_fault(cfg.phenotype, data.pheno, nm).empty()) return false;
    data.null = std::move(nm);
    data.null_not_converged = not_converged;
    return true;
}

void null_model_stage(RunConfig &cfg, RunData &data)
{
    check_null_model_input(cfg.phenotype, data.pheno);
    settle_trait_defaults(cfg, data.pheno.BINARY_Y);
    int not_converged = data.null_not_converged;
    if (not_converged < 0) not_converged = fit_null_model(data.pheno, cfg.PERM_FLAG, data.null, cfg.spa);
    check_null_model_result(cfg.phenotype, data.pheno, data.null);
    // Console only: the warning log is not open yet, and this warning never goes there.
    for (int k = 0; k < not_converged; k++) std::printf("\nLogisticReg Warning:MLE iteration NOT converge!\n");
}
