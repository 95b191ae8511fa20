// The null-model stage: checks of the trait and covariates, trait-dependent defaults, and the
// fit (nullmodel/).
#include <cstdio>
#include <utility>

#include "output/kill.h"
#include "numeric/fatal.h"
#include "stages.h"

static void stop_on(const std::string &fault)
{
    if (fault.empty()) return;
    stop_run(fault);
}

// Tries the fit during loading and returns false on a fault instead of stopping the run.
// null_model_stage repeats the input check and, if needed, the fit, so a fault is raised there.
bool fit_null_model_early(const RunConfig &cfg, RunData &data)
{
    if (!null_model_input_fault(cfg.phenotype, data.pheno).empty()) return false;
    NullModel nm;
    int not_converged = 0;
    try {
        not_converged = fit_null_model(data.pheno, cfg.PERM_FLAG, nm, cfg.spa);
    } catch (const FatalExit &) {
        return false;
    }
    if (!null_model_result_fault(cfg.phenotype, data.pheno, nm).empty()) return false;
    // The fit goes into a local model and is moved over only after its result passes, so a failed
    // attempt leaves data.null untouched.
    data.null = std::move(nm);
    data.null_not_converged = not_converged;
    return true;
}

void null_model_stage(RunConfig &cfg, RunData &data)
{
    check_null_model_input(cfg.phenotype, data.pheno);
    settle_trait_defaults(cfg, data.pheno.BINARY_Y);
    int not_converged = data.null_not_converged;
    // A negative count means no early fit was kept, so the model is fitted now; zero or more
    // reuses data.null and still prints that many warnings below.
    if (not_converged < 0) not_converged = fit_null_model(data.pheno, cfg.PERM_FLAG, data.null, cfg.spa);
    check_null_model_result(cfg.phenotype, data.pheno, data.null);
    // Console only: the warning log is not open yet, and this warning never goes there.
    for (int k = 0; k < not_converged; k++) std::printf("\nLogisticReg Warning:MLE iteration NOT converge!\n");
}

void check_null_model_input(const std::string &phenotype, const PhenoData &pheno)
{
    stop_on(null_model_input_fault(phenotype, pheno));
}

void check_null_model_result(const std::string &phenotype, const PhenoData &pheno, const NullModel &nm)
{
    stop_on(null_model_result_fault(phenotype, pheno, nm));
}
