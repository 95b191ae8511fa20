#include "gene_test_table.h"

#include "custom/gene_multi.h"
#include "omnibus/gene_omnibus.h"
#include "skat/gene_skat.h"

namespace {

bool every_run(const RunConfig &) { return true; }
bool with_weights(const RunConfig &cfg) { return cfg.mwf; }
bool with_omnibus(const RunConfig &cfg) { return cfg.omnibus; }

// The burden tests come first: a gene none of whose variants qualifies gets no other test. The
// combination of the p-values of the tests before it comes last.
const GeneTest GENE_TESTS[] = {
    {"burden", every_run, init_burden_work, burden_gene_tests, nullptr},
    {"SKAT", every_run, nullptr, skat_step, nullptr},
    {"VT", every_run, nullptr, vt_step, nullptr},
    {"customized weights", with_weights, nullptr, multi_step, nullptr},
    {"omnibus", with_omnibus, nullptr, omnibus_step, omnibus_resampled},
};

} // namespace

void prepare_gene_work(const RunConfig &cfg, const TestData &data, GeneWork &work)
{
    for (const GeneTest &t : GENE_TESTS)
        if (t.prepare && t.wanted(cfg)) t.prepare(cfg, data, work);
}

bool run_gene_tests(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &work, GeneReport &rep,
                    GeneResult &res)
{
    for (const GeneTest &t : GENE_TESTS)
        if (t.wanted(cfg) && !t.test(cfg, data, gene, work, rep, res)) return false;
    return true;
}

void report_gene_tests(const RunConfig &cfg, GeneResult &res)
{
    for (const GeneTest &t : GENE_TESTS)
        if (t.report && t.wanted(cfg)) t.report(res);
}
