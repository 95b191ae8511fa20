#include "resampling.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "burden/gene_burden.h"
#include "output/format.h"
#include "custom/gene_multi.h"
#include "erec/erec.h"
#include "genestep/gene_tests.h"
#include "skat/gene_skat.h"
#include "vt/gene_vt.h"
#include "numeric/error.h"
#include "process/memory_budget.h"
#include "resample/block.h"
#include "nullmodel/nullmodel.h"
#include "resample/streams.h"
#include "output/warnings.h"
#include "resample/variant_tests.h"
#include "skat/skat.h"

static const char *const LOGISTIC_WARNING = "\nLogisticReg Warning:MLE iteration NOT converge!\n";

// Stops the run when its last possible resample would draw past the period of its stream:
// a bootstrap trait takes N main-stream draws, a permutation N - 1 permutation-stream draws.
static void check_stream_period(const RunConfig &cfg, const TestData &data)
{
    const ScheduleLimits limits = resample_limits(cfg);
    const long most = limits.more ? limits.MORE : N_PERM_STEP3;
    const long N = data.pheno.NROW;
    const long draws = data.pheno.BINARY_Y && data.pheno.NCOL > 1 ? N : N - 1;
    if (resamples_fit_period(static_cast<unsigned long long>(most), static_cast<unsigned long long>(draws))) return;
    kill_KOVRA_console_only("Error: Up to %ld resamples of %ld subjects need %.3g random draws, more than the %llu "
                            "that the random stream gives before it repeats; at most %llu resamples fit.\n",
                            most, N, static_cast<double>(most) * static_cast<double>(draws), WH_PERIOD,
                            WH_PERIOD / static_cast<unsigned long long>(draws));
}

void allocate_resampling(const RunConfig &cfg, const TestData &data, ResampleRun &run)
{
    if (!cfg.PERM_FLAG) return;
    check_stream_period(cfg, data);
    const int D = static_cast<int>(data.pheno.NCOL);
    const double bytes = pool_bytes(D);
    const double physical = static_cast<double>(sysconf(_SC_PHYS_PAGES)) * static_cast<double>(sysconf(_SC_PAGESIZE));
    if ((physical > 0 && bytes > physical) || !allocate_pool(run.pool, D)) {
        kill_KOVRAf("Error: Resampling with %d covariate columns needs %.0f MB of memory for its refitted "
                    "coefficients, which this machine cannot provide.\n",
                    D, bytes / 1048576.0);
    }
}

void bind_resampling(const RunConfig &cfg, const TestData &data, ResampleRun &run)
{
    if (!cfg.PERM_FLAG) return;
    const NullModel &nm = data.null;
    ResampleModel &m = run.model;
    m.N = static_cast<int>(data.pheno.NROW);
    m.D = static_cast<int>(data.pheno.NCOL);
    m.binary = data.pheno.BINARY_Y;
    m.y = data.pheno.y;
    m.z = data.pheno.z.get();
    m.Iz = nm.Iz.get();
    m.scaleY = nm.scaleY.get();
    m.RY = nm.RY.get();
    m.addZ = nm.addZ.get();
    m.pY = nm.pY.get();
    m.mleZ = nm.mleZ.get();
    run.limits = resample_limits(cfg);
    m.block_bytes = resample_block_bytes(m.N, m.D, cfg.threads, block_share(memory_budget(cfg.memory_mb)));
}

ScheduleLimits resample_limits(const RunConfig &cfg)
{
    // mmore outlives a later -resample whose count is out of range; that count's warning says
    // the maximum stays at one million, so only a count in range goes past it.
    return {cfg.mmore && cfg.MORE > N_PERM_STEP3 && cfg.MORE <= 100000000, cfg.MORE};
}

static std::string stop_message(const EngineEntity &e)
{
    return "Error: Resampled trait " + std::to_string(e.stop_at) +
           (e.stop == RESAMPLE_ONE_CLASS ? " has no case or no control" : " is separated by the covariates") +
           ", so the logistic null model cannot be refitted to it.\n";
}

// |Z| of S against the observed null model on the standardized trait (quantitative), the
// scale on which resampled traits are generated.
static double observed_quan_stat(const TestData &data, const double *S, double *SZ)
{
    const NullModel &nm = data.null;
    double U, V;
    return std::fabs(score_stat_quanTrait(static_cast<int>(data.pheno.NROW), static_cast<int>(data.pheno.NCOL),
                                          nm.scaleY, S, data.pheno.z.get(), nm.centerY_scale, nm.SigmaSQ_scale,
                                          nm.Iz.get(), SZ, &U, &V));
}

// The same for a score held as its nonzero entries.
static double observed_quan_stat(const TestData &data, const SparseColumn &S, double *SZ)
{
    const NullModel &nm = data.null;
    double U, V;
    return std::fabs(score_stat_quanTrait_sparse(static_cast<int>(S.idx.size()), S.idx.data(), S.val.data(),
                                                 static_cast<int>(data.pheno.NCOL), data.pheno.z.get(),
                                                 nm.centerY_scale, nm.SigmaSQ_scale, nm.Iz.get(), SZ, &U, &V));
}

// |Z| of S against the observed null model: the fitted trait for a binary trait, the
// standardized one for a quantitative trait.
static double observed_stat(const TestData &data, const SparseColumn &S, double *SZ)
{
    if (!data.pheno.BINARY_Y) return observed_quan_stat(data, S, SZ);
    const NullModel &nm = data.null;
    double U, V;
    return std::fabs(score_stat_sparse(static_cast<int>(S.idx.size()), S.idx.data(), S.val.data(),
                                       static_cast<int>(data.pheno.NCOL), data.pheno.z.get(), nm.centerY, nm.v,
                                       nm.Iz.get(), SZ, &U, &V));
}

// The variant's test: its observed statistic (|Z| of the asymptotic test for a binary trait,
// on the standardized trait for a quantitative one).
static std::vector<ScheduleTest> common_variant_test(const TestData &data, const double *S, double Z)
{
    std::vector<double> SZ(static_cast<size_t>(data.pheno.NCOL));
    std::vector<ScheduleTest> tests(1);
    tests[0].observed = data.pheno.BINARY_Y ? std::fabs(Z) : observed_quan_stat(data, S, SZ.data());
    tests[0].takes_part = true;
    return tests;
}

// What a variant's or gene's resampling leaves on its report: the warnings of the refits
// that did not converge, then the stop when a resampled trait could not be fitted.
static bool report_generation(const EngineEntity &e, GeneReport &rep)
{
    for (long k = 0; k < e.not_converged; k++) rep.print("%s", LOGISTIC_WARNING);
    if (e.stop_at < 0) return true;
    rep.stop(stop_message(e));
    return false;
}

// What an entity holds while it waits for the engine is built by appending; the arrays keep
// their size, not the room their growth left (up to twice the size), as many entities wait
// at once.
static void fit_to_size(SparseScore &S)
{
    S.idx.shrink_to_fit();
    S.val.shrink_to_fit();
}

static void fit_to_size(ErecScore &e)
{
    for (std::vector<double> *v : {&e.maf, &e.x, &e.var_x, &e.centred_zero, &e.chunk_centred}) v->shrink_to_fit();
    for (std::vector<int> *v : {&e.subj, &e.start, &e.var, &e.col_start, &e.col_idx, &e.miss_start, &e.miss_idx,
                                &e.rare, &e.chunk_start, &e.chunk_subj, &e.carrier_start})
        v->shrink_to_fit();
    e.chunk_place.shrink_to_fit();
}

void variant_entity(const TestData &data, const ResampleRun &run, const double *S, double Z, EngineEntity &e)
{
    e.tests = common_variant_test(data, S, Z);
    e.defs.assign(1, {});
    prepare_score(run.model, S, e.defs[0].cols.emplace_back());
    fit_to_size(e.defs[0].cols.back());
}

double variant_entity_results(const EngineEntity &e, const std::string &snpID, GeneReport &rep)
{
    if (!report_generation(e, rep)) return PVALUE_NOT_COMPUTED;
    if (e.tests[0].past_million)
        rep.warn("SNP %s Warning: The resampling p-value <1e-4 after 1 million resamples, so the p-value may not "
                 "be accurate.\n",
                 snpID.c_str());
    return e.tests[0].pvalue;
}

// A score held as its nonzero entries, into the engine.
static void prepare_score(const ResampleModel &m, const SparseColumn &S, SparseScore &out)
{
    prepare_score_sparse(m, static_cast<int>(S.idx.size()), S.idx.data(), S.val.data(), out);
}

// -omnibus: after EREC come SKAT, SKAT-O and ACAT-V on the gene's SKAT variants.
static constexpr VariantStat VARIANT_KINDS[] = {VariantStat::skat, VariantStat::skato, VariantStat::acatv};
static constexpr size_t VARIANT_TESTS = sizeof VARIANT_KINDS / sizeof VARIANT_KINDS[0];

// A variant's signed score on a trait's residuals, with the operations of the resampling
// kernels.
static double signed_score(const SparseScore &S, const double *centerY)
{
    double u = 0.0;
    for (size_t k = 0; k < S.idx.size(); k++) u += S.val[k] * centerY[S.idx[k]];
    return u;
}

// The SKAT variants of the gene for the resampled SKAT, SKAT-O and ACAT-V into v, and their
// observed statistics into tests[0 .. 2], on the scale of the resampled traits (the
// standardized trait for a quantitative one). SKAT-O's quantiles come from SKAT's scale,
// where each rho's Q is the resampling scale's Q over one factor, which the smallest p-value's
// rho gives.
static void skat_variant_tests(const TestData &data, const ResampleModel &m, const GeneData &gene,
                               const BurdenWork &burden, const GeneResult &res, VariantTests &v, ScheduleTest *tests)
{
    const NullModel &nm = data.null;
    const Carriers &c = gene.c;
    const size_t K = burden.skat_var.size();
    v = VariantTests{};
    std::vector<double> U(K), Z(K), SZ(static_cast<size_t>(m.D));
    const double *centerY = m.binary ? nm.centerY : nm.centerY_scale;
    const double sigma2 = m.binary ? 1.0 : nm.SigmaSQ_scale;
    SparseColumn col;
    for (size_t r = 0; r < K; r++) {
        const int j = burden.skat_var[r];
        col.idx.clear();
        col.val.clear();
        for (long e = c.col[j]; e < c.col[j + 1]; e++)
            if (c.coded[e] != 0.0) col.idx.push_back(c.idx[e]), col.val.push_back(c.coded[e]);
        prepare_score(m, col, v.cols.emplace_back());
        double wsq;
        skat_weights_sq(1, &gene.maf[j], &wsq);
        v.w.push_back(std::sqrt(wsq));
        v.acat_w.push_back(wsq * gene.maf[j] * (1 - gene.maf[j]));
        U[r] = signed_score(v.cols.back(), centerY);
        Z[r] = observed_stat(data, col, SZ.data());
    }
    const int argmin = burden.skato_argmin;
    if (K > 0 && argmin >= 0 && burden.skato_q[argmin] > 0) {
        double Q[SKATO_GRID];
        skato_q(v, U.data(), 1, sigma2, Q);
        const double factor = Q[argmin] / burden.skato_q[argmin];
        for (int k = 0; k < SKATO_GRID; k++) v.q[k] = k == argmin ? Q[k] : factor * burden.skato_q[k];
    }
    const bool takes_part[VARIANT_TESTS] = {pvalue_computed(res.pvalue_skat),
                                            pvalue_computed(res.pvalue_skato) && argmin >= 0,
                                            pvalue_computed(res.pvalue_acatv)};
    for (size_t t = 0; t < VARIANT_TESTS; t++) {
        tests[t].takes_part = K > 0 && takes_part[t];
        if (tests[t].takes_part) tests[t].observed = variant_stat(v, VARIANT_KINDS[t], U.data(), Z.data(), 1, sigma2);
    }
}

// Tests 0 .. F-1 the burden tests, then VT, then EREC, then (-omnibus) SKAT, SKAT-O and
// ACAT-V: their observed statistics and whether each takes part. False when nothing is drawn
// for the gene: it has no asymptotic p-value and no EREC statistic.
static bool gene_observed_tests(const RunConfig &cfg, const TestData &data, const ResampleModel &m,
                                const GeneData &gene, BurdenWork &burden, const VtKeep &vt, GeneResult &res,
                                std::vector<ScheduleTest> &tests, VariantTests &variants)
{
    const NullModel &nm = data.null;
    const int F = cfg.N_FIX;
    const size_t VT = static_cast<size_t>(F), EREC = VT + 1;
    std::vector<double> SZ(static_cast<size_t>(m.D));
    tests.assign(EREC + 1 + (cfg.omnibus ? VARIANT_TESTS : 0), ScheduleTest{});
    for (int t = 0; t < F; t++) {
        const double w = m.binary ? burden.wstat[t] : observed_quan_stat(data, burden.S[t], SZ.data());
        tests[t].observed = w;
        tests[t].takes_part = pvalue_ok(res.pvalue[t]) && std::isfinite(w);
    }
    if (vt.N_VT >= 1) {
        double t_max = 0.0;
        for (int r = 0; r < vt.N_VT; r++) {
            const double z = observed_stat(data, vt.row(r), SZ.data());
            if (z > t_max) t_max = z;
        }
        tests[VT].observed = t_max;
        tests[VT].takes_part = true;
    }
    res.pvalue_opp = PVALUE_NOT_COMPUTED;
    if (cfg.MODEL == MODEL_ADDITIVE) {
        // A quantitative trait's statistic is taken on the standardized trait, the scale of
        // the resampled traits.
        ScoreNull observed;
        observed.N = m.N;
        observed.D = m.D;
        observed.binary = m.binary;
        observed.z = m.z;
        observed.centerY = m.binary ? nm.centerY.get() : nm.centerY_scale.get();
        observed.v = m.binary ? nm.v.get() : nullptr;
        observed.SigmaSQ = m.binary ? 0.0 : nm.SigmaSQ_scale;
        observed.Iz = nm.Iz.get();
        const double T = erec_stat(gene.c, gene.maf, cfg.MAF_UB, cfg.DELTA, observed, m.binary ? m.y : nm.scaleY.get(),
                                   burden.erec_w, burden.S_opp, burden.SZ.data());
        tests[EREC].observed = T;
        tests[EREC].takes_part = std::isfinite(T);
    }
    bool any_asymptotic = pvalue_ok(res.pvalue_vt) || tests[EREC].takes_part;
    for (int t = 0; t < F; t++) any_asymptotic = any_asymptotic || pvalue_ok(res.pvalue[t]);
    if (cfg.omnibus) {
        skat_variant_tests(data, m, gene, burden, res, variants, &tests[EREC + 1]);
        for (size_t t = EREC + 1; t < tests.size(); t++) any_asymptotic = any_asymptotic || tests[t].takes_part;
    }
    return any_asymptotic;
}

bool gene_entity_results(const RunConfig &cfg, const EngineEntity &e, const std::string &geneID, GeneReport &rep,
                         GeneResult &res)
{
    if (!report_generation(e, rep)) return false;
    const std::vector<ScheduleTest> &tests = e.tests;
    const int F = cfg.N_FIX;
    const size_t VT = static_cast<size_t>(F), EREC = VT + 1;
    static const char *const names[] = {"T1", "T5", "MB"};
    static const char *const variant_names[] = {"SKAT", "SKAT-O", "ACAT-V"};
    for (int t = 0; t < F; t++)
        if (tests[t].takes_part) res.pvalue_perm[t] = tests[t].pvalue;
    if (tests[VT].takes_part) res.pvalue_perm_vt = tests[VT].pvalue;
    if (tests[EREC].takes_part) res.pvalue_opp = tests[EREC].pvalue;
    if (cfg.omnibus) {
        double *perm[VARIANT_TESTS] = {&res.pvalue_perm_skat, &res.pvalue_perm_skato, &res.pvalue_perm_acatv};
        for (size_t t = 0; t < VARIANT_TESTS; t++)
            if (tests[EREC + 1 + t].takes_part) *perm[t] = tests[EREC + 1 + t].pvalue;
    }
    for (size_t t = 0; t < tests.size(); t++) {
        if (!tests[t].past_million) continue;
        const char *name = t < VT ? names[t] : t == VT ? "VT" : t == EREC ? "EREC" : variant_names[t - EREC - 1];
        rep.warn("GENE %s Warning: The resampling p-value of %s test<1e-4 after 1 million resamples, so the p-value "
                 "may not be accurate.\n",
                 geneID.c_str(), name);
    }
    return true;
}

bool gene_entity(const RunConfig &cfg, const TestData &data, const ResampleRun &run, const GeneData &gene,
                 BurdenWork &burden, const VtKeep &vt, GeneResult &res, EngineEntity &e)
{
    const ResampleModel &m = run.model;
    if (!gene_observed_tests(cfg, data, m, gene, burden, vt, res, e.tests, e.variants)) return false;
    const int F = cfg.N_FIX;
    const size_t VT = static_cast<size_t>(F), EREC = VT + 1;
    e.defs.assign(e.tests.size(), {});
    for (int t = 0; t < F; t++)
        if (e.tests[t].takes_part) prepare_score(m, burden.S[t], e.defs[t].cols.emplace_back());
    if (e.tests[VT].takes_part) {
        e.defs[VT].max_of = true;
        for (int row = 0; row < vt.N_VT; row++) prepare_score(m, vt.row(row), e.defs[VT].cols.emplace_back());
    }
    if (e.tests[EREC].takes_part) {
        e.defs[EREC].erec = true;
        prepare_erec_carriers(m, gene.c, gene.maf, cfg.MAF_UB, cfg.DELTA, e.erec);
        fit_to_size(e.erec);
    }
    for (size_t t = EREC + 1; t < e.tests.size(); t++) e.defs[t].variant = VARIANT_KINDS[t - EREC - 1];
    return true;
}

size_t entity_entries(const EngineEntity &e)
{
    size_t n = e.erec.x.size() + e.erec.col_idx.size() + e.erec.chunk_place.size();
    for (const EngineEntity::Test &t : e.defs)
        for (const SparseScore &c : t.cols) n += c.idx.size();
    for (const SparseScore &c : e.variants.cols) n += c.idx.size();
    return n;
}
