#include "gene_test_table.h"

#include "custom/gene_multi.h"
#include "omnibus/gene_omnibus.h"
#include "skat/gene_skat.h"

namespace {

bool every_run(const RunConfig &) { return true; }

// The burden tests come first: a gene none of whose variants qualifies gets no other test.
bool burden(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &work, GeneReport &rep,
            GeneResult &res)
{
    return burden_gene_tests(cfg, data, gene, work.burden, rep, res);
}
void burden_prepare(const RunConfig &cfg, const TestData &data, GeneWork &work)
{
    init_burden_work(cfg, data, work.burden);
}

bool skat(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &work, GeneReport &rep,
          GeneResult &res)
{
    skat_step(cfg, data, gene, work.burden, rep, res);
    return true;
}

bool vt(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &work, GeneReport &rep, GeneResult &res)
{
    vt_step(cfg, data, gene, work.burden, rep, res, work.vt);
    return true;
}

bool with_weights(const RunConfig &cfg) { return cfg.mwf; }
bool multi(const RunConfig &cfg, const TestData &data, GeneData &gene, GeneWork &work, GeneReport &rep,
           GeneResult &res)
{
    multi_step(cfg, data, gene, work.burden, rep, res);
    return true;
}

// The combination of the p-values of the tests before it, so it comes last.
bool with_omnibus(const RunConfig &cfg) { return cfg.omnibus; }
bool omnibus(const RunConfig &, const TestData &, GeneData &, GeneWork &, GeneReport &, GeneResult &res)
{
    omnibus_step(res);
    return true;
}

const GeneTest GENE_TESTS[] = {
    {"burden", every_run, burden_prepare, burden, nullptr},
    {"SKAT", every_run, nullptr, skat, nullptr},
    {"VT", every_run, nullptr, vt, nullptr},
    {"customized weights", with_weights, nullptr, multi, nullptr},
    {"omnibus", with_omnibus, nullptr, omnibus, omnibus_resampled},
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
