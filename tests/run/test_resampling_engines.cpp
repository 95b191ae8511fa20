// The resampling engine against the gene-by-gene reference path (serial_resampling.h), on
// seeded data sets of every way a resampled trait is made and every genetic model, two of
// them with -omnibus, whose resampled SKAT, SKAT-O and ACAT-V share a pass over the variants:
//  - every common variant and every gene, resampled by the engine in batches over 3 threads,
//    gets the counts, p-values, console lines, warnings and result row of resampling it
//    alone, to the last bit;
//  - the same with the lane groups scored range of subjects by range;
//  - whole runs on 1 and 3 threads and on the default count write the same files and print
//    the same console text, byte for byte.
#include <cstring>
#include <map>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "run/gene_test_table.h"
#include "resamplerun/resample_queue.h"
#include "run/stages.h"
#include "input/gene_select.h"
#include "nullmodel/nullmodel.h"
#include "output/gene_output.h"
#include "serial_resampling.h"
#include "single/common_variant.h"
#include "single/single.h"
#include "support/capture.h"
#include "support/case_name.h"
#include "support/cli.h"
#include "support/simulated.h"

namespace {

struct EngineCase {
    const char *name;
    bool binary;
    int covariates;
    uint64_t seed;
    std::vector<std::string> options;
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const EngineCase &c, std::ostream *os) { *os << c.name; }

// No covariates means a permuted trait; with covariates a bootstrap (binary) or permuted
// residuals (quantitative), with coefficients refitted per resample.
const EngineCase engine_cases[] = {
    {"binary_bootstrap_additive", true, 2, 5, {"-com", "0.05", "-wfile", "wfile.txt", "-omnibus"}},
    {"binary_permutation_dominant", true, 0, 6, {"-dominant", "-com", "0.05"}},
    {"quant_residuals_additive", false, 3, 7, {"-com", "0.05", "-EREC", "1.5", "-omnibus"}},
    {"quant_permutation_recessive", false, 0, 8, {"-recessive", "-com", "0.02"}},
};

// Without causal genes about one test in ten goes on to the second step, and the third step
// (which the brute-force checks cover) stays rare.
void simulate_case(const EngineCase &c, const ScratchDir &dir)
{
    SimConfig s;
    s.out_dir = dir.path();
    s.seed = c.seed, s.N = 120, s.M = 240, s.G = 12, s.binary = c.binary, s.covariates = c.covariates;
    s.causal = 0, s.missing = 0.02, s.weights = 2;
    simulate_quietly(s);
}

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What one path leaves for an entity: its counts and status, and what it prints and writes.
void expect_same_entity(const EngineEntity &engine, const EngineEntity &serial, const std::string &name)
{
    ASSERT_EQ(engine.tests.size(), serial.tests.size()) << name;
    for (size_t t = 0; t < engine.tests.size(); t++) {
        EXPECT_PRED2(same_bits, engine.tests[t].count, serial.tests[t].count) << name << " test " << t;
        EXPECT_PRED2(same_bits, engine.tests[t].pvalue, serial.tests[t].pvalue) << name << " test " << t;
        EXPECT_EQ(engine.tests[t].past_million, serial.tests[t].past_million) << name << " test " << t;
    }
    EXPECT_EQ(engine.not_converged, serial.not_converged) << name;
    EXPECT_EQ(engine.stop_at, serial.stop_at) << name;
    EXPECT_EQ(engine.stop, serial.stop) << name;
}

// The console text (and stop) of a report.
std::string flushed(GeneReport &rep)
{
    const Captured c = capture_run([&] { rep.flush(); });
    return c.out + (c.stopped ? "<stop>" : "");
}

// One seeded set loaded and its null model fitted, with two resampling runs bound to it: one
// for the engine, one for the reference path, each with its own coefficient pool.
class Loaded {
public:
    Loaded(const ScratchDir &dir, const std::vector<std::string> &options)
    {
        std::vector<std::string> args = {"kovra",       "-pfile", dir.file("pheno.txt"), "-gfile", dir.file("geno.txt"),
                                         "-mfile",      dir.file("mapping.txt"),         "-resample", "1000",
                                         "-threads", "3"};
        // The customized weights are not resampled: the gene loop below leaves them out.
        for (size_t i = 0; i < options.size(); i++)
            if (options[i] == "-wfile")
                i++;
            else
                args.push_back(options[i]);
        std::vector<const char *> argv;
        for (const std::string &a : args) argv.push_back(a.c_str());
        const Captured c = capture_run([&] {
            read_options(static_cast<int>(argv.size()), argv.data(), cfg);
            load_stage(cfg, data);
            for (ResampleRun *run : {&engine, &serial}) allocate_resampling(cfg, data, *run);
            null_model_stage(cfg, data);
            for (ResampleRun *run : {&engine, &serial}) bind_resampling(cfg, data, *run);
        });
        EXPECT_FALSE(c.stopped) << c.out;
    }

    RunConfig cfg;
    RunData data;
    ResampleRun engine, serial;
};

// Runs the entities through the engine's queue, started a few at a time as the stages do.
void run_queue(ResampleRun &run, int threads, std::vector<EngineEntity> &entities)
{
    constexpr size_t BATCH = 5;
    Progress line("test", static_cast<long>(entities.size()), "entities", false);
    ResampleQueue queue(run, threads, line, "entities");
    for (size_t first = 0; first < entities.size(); first += BATCH) {
        std::vector<EngineEntity *> batch;
        for (size_t i = first; i < std::min(entities.size(), first + BATCH); i++) batch.push_back(&entities[i]);
        queue.start(batch);
    }
    queue.drain();
}

// The common variants: the engine against each variant resampled alone.
void check_variants(Loaded &l)
{
    const GenoData &geno = l.data.geno;
    const long N = l.data.pheno.NROW;
    std::unique_ptr<GenoRows> rows = l.data.source->open_rows();
    ASSERT_TRUE(rows);
    std::vector<EngineEntity> engine, serial;
    std::vector<ComResult> results;
    std::vector<std::string> names;
    std::vector<double> column(static_cast<size_t>(N)), SZ(static_cast<size_t>(l.data.pheno.NCOL));
    for (long k = 0; k < geno.NROW; k++) {
        if (!tested_singly(l.cfg, geno.maf[k], geno.naRate[k], geno.singular[k])) continue;
        rows->read(k, column.data());
        code_common_variant(column.data(), N, geno.maf[k], l.cfg.MODEL);
        const ComResult r = test_common_variant(l.data.pheno, l.data.null, column.data(), SZ.data());
        if (r.pvalue == PVALUE_NOT_COMPUTED) continue;
        variant_entity(l.data, l.engine, column.data(), r.Z, engine.emplace_back());
        serial.push_back(engine.back());
        serial_variant(l.serial, column.data(), serial.back());
        results.push_back(r);
        names.push_back(geno.snpID[k]);
    }
    ASSERT_GT(engine.size(), 3u);
    run_queue(l.engine, l.cfg.threads, engine);
    for (size_t i = 0; i < engine.size(); i++) {
        expect_same_entity(engine[i], serial[i], names[i]);
        std::string printed[2], row[2];
        for (int path = 0; path < 2; path++) {
            GeneReport rep;
            ComResult r = results[i];
            r.pvalue_perm = variant_entity_results(path == 0 ? engine[i] : serial[i], names[i], rep);
            printed[path] = flushed(rep);
            row[path] = com_row(names[i], r, l.cfg.PERM_FLAG, l.cfg.effects);
        }
        EXPECT_EQ(printed[0], printed[1]) << names[i];
        EXPECT_EQ(row[0], row[1]) << names[i];
    }
}

// The genes: their tests as the gene stage runs them (no gene reads customized weights here:
// they are not resampled), then the engine against each gene resampled alone.
void check_genes(Loaded &l)
{
    const RunConfig &cfg = l.cfg;
    const GeneMap &map = l.data.map;
    const GenoData &geno = l.data.geno;
    std::unique_ptr<GenoRows> rows = l.data.source->open_rows();
    ASSERT_TRUE(rows);
    VariantIndex index;
    index_map_variants(map, geno, index);
    GeneSelection sel;
    init_gene_selection(geno.NROW, map.EXT_THRESH, sel);
    GeneWork work;
    prepare_gene_work(cfg, l.data, work);
    std::vector<EngineEntity> engine, serial;
    std::vector<GeneResult> results;
    for (long k = 0; k < map.N_GENE; k++) {
        if (select_gene_variants(map, k, geno, index, cfg.MAF_UB, cfg.NA_UB, sel) == 0) continue;
        GeneData gene;
        GeneResult res;
        GeneReport rep;
        gene.geneID = res.geneID = map.geneID[map.gene_start[k]];
        build_gene_matrix(geno, sel, map.EXT_THRESH, l.data.pheno.NROW, *rows, gene);
        const Captured tested = capture_run([&] {
            if (!run_gene_tests(cfg, l.data, gene, work, rep, res)) return;
            if (!gene_entity(cfg, l.data, l.engine, gene, work.burden, work.vt, res, engine.emplace_back())) {
                engine.pop_back();
                return;
            }
            serial.push_back(engine.back());
            serial_gene(cfg, l.serial, gene, work.burden, work.vt, serial.back());
            results.push_back(res);
        });
        ASSERT_FALSE(tested.stopped) << tested.out;
    }
    ASSERT_GT(engine.size(), 3u);
    run_queue(l.engine, cfg.threads, engine);
    for (size_t i = 0; i < engine.size(); i++) {
        const std::string &name = results[i].geneID;
        expect_same_entity(engine[i], serial[i], name);
        std::string printed[2], row[2];
        for (int path = 0; path < 2; path++) {
            GeneReport rep;
            GeneResult res = results[i];
            if (gene_entity_results(cfg, path == 0 ? engine[i] : serial[i], name, rep, res))
                report_gene_tests(cfg, res);
            printed[path] = flushed(rep);
            row[path] = gene_row(cfg, res);
        }
        EXPECT_EQ(printed[0], printed[1]) << name;
        EXPECT_EQ(row[0], row[1]) << name;
    }
}

class ResamplingEngines : public testing::TestWithParam<EngineCase> {};

TEST_P(ResamplingEngines, MatchTheGeneByGeneReferencePath)
{
    const EngineCase &c = GetParam();
    ScratchDir dir(c.name);
    simulate_case(c, dir);
    Loaded loaded(dir, c.options);
    check_variants(loaded);
    check_genes(loaded);
}

// The same with every lane group scored through ranges of a few subjects, as a group larger
// than the scoring's tile is at large N: each variable's sums carried from range to range
// must give the counts of the one pass over its entries.
TEST_P(ResamplingEngines, MatchTheReferencePathThroughRangesOfSubjects)
{
    const EngineCase &c = GetParam();
    ScratchDir dir(c.name);
    simulate_case(c, dir);
    Loaded loaded(dir, c.options);
    loaded.engine.model.range_subjects = 7;
    check_variants(loaded);
    check_genes(loaded);
}

// The console without its clock and without the line naming the thread count.
std::string console(const std::string &out)
{
    std::string text = mask_clock(out);
    const std::string line = "        -- Run on 3 threads.\n";
    const size_t at = text.find(line);
    if (at != std::string::npos) text.erase(at, line.size());
    return text;
}

std::map<std::string, std::string> run_outputs(const ScratchDir &dir, std::vector<std::string> args)
{
    args.insert(args.end(), {"-resample", "1000", "-msglog", "msg.log"});
    const CliResult r = run_cli(args, dir.path());
    std::map<std::string, std::string> out = {{"console", console(r.out)}, {"status", std::to_string(r.status)}};
    for (const char *f : {"com.out", "rare.out", "vt.log", "skat.log", "multi.log", "msg.log"})
        out[f] = dir.exists(f) ? dir.read(f) : "";
    return out;
}

TEST_P(ResamplingEngines, WriteTheSameFilesOnAnyThreadCount)
{
    const EngineCase &c = GetParam();
    ScratchDir dir(c.name);
    simulate_case(c, dir);
    const std::vector<std::string> &args = c.options;
    std::vector<std::string> one = args;
    one.insert(one.end(), {"-threads", "1"});
    const auto expected = run_outputs(dir, one);
    ASSERT_EQ(expected.at("status"), "0") << expected.at("console");
    EXPECT_NE(expected.at("rare.out").find("VT_R"), std::string::npos);
    // "": without -threads, on the cores available, with the console of -threads 1.
    for (const std::string &threads : {std::string(), std::string("3")}) {
        std::vector<std::string> other = args;
        if (!threads.empty()) other.insert(other.end(), {"-threads", threads});
        const auto seen = run_outputs(dir, other);
        for (const auto &[name, text] : expected) EXPECT_EQ(seen.at(name), text) << name << ", threads " << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, ResamplingEngines, testing::ValuesIn(engine_cases), CaseName());

} // namespace
