// The memory budget: a budget that splits the variants and genes into many small batches and
// blocks, whose later resampling steps run for a few batches at a time, writes the same files
// and console text as one large batch, and a budget too small for a gene stops the run with
// what the gene needs. KOVRA_CPU_SPLIT=1 adds the resampling's CPU by phase on standard
// error and changes nothing else.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <regex>

#include "support/cli.h"
#include "support/simulated.h"

namespace {

void simulate_set(const ScratchDir &dir, bool binary)
{
    SimConfig c;
    c.out_dir = dir.path();
    c.seed = binary ? 41 : 42;
    c.N = 300, c.M = 400, c.G = 30;
    c.causal = 0;  // no gene goes far into the schedule
    c.binary = binary;
    c.missing = 0.04;
    c.map_columns = binary ? 2 : 4;
    c.weights = 2;
    simulate_quietly(c);
}

// A few variants and genes whose schedules all stop after the first step (these seeds give
// no p-value at or below 0.1 there), so that a run with -resample takes a fraction of a
// second.
void simulate_small_set(const ScratchDir &dir, bool binary)
{
    SimConfig c;
    c.out_dir = dir.path();
    c.seed = binary ? 2 : 15;
    c.N = 120, c.M = 60, c.G = 6;
    c.causal = 0;
    c.binary = binary;
    c.missing = 0.04;
    c.map_columns = binary ? 2 : 4;
    c.weights = 2;
    simulate_quietly(c);
}

std::map<std::string, std::string> run_outputs(const ScratchDir &dir, const std::vector<std::string> &args,
                                               std::string *err = nullptr)
{
    std::vector<std::string> all = {"-resample", "1000", "-threads", "2", "-wfile", "wfile.txt", "-msglog", "msg.log",
                                    "-com", "0.05"};
    all.insert(all.end(), args.begin(), args.end());
    const CliResult r = run_cli(all, dir.path());
    std::map<std::string, std::string> out = {{"console", mask_clock(r.out)}, {"status", std::to_string(r.status)}};
    for (const char *f : {"com.out", "rare.out", "vt.log", "skat.log", "multi.log", "msg.log"})
        out[f] = dir.exists(f) ? dir.read(f) : "";
    if (err) *err = r.err;
    return out;
}

TEST(MemoryBudget, SmallBatchesWriteWhatOneBatchWrites)
{
    for (bool binary : {true, false}) {
        ScratchDir dir("memory");
        simulate_set(dir, binary);
        // 4 GB holds every variant and gene in one batch and blocks of thousands of resamples;
        // 0.12 MB, just above what the largest gene needs, gives blocks of one lane group (8
        // resamples of 300 subjects take 58 kB), batches of a few variants and genes, and
        // later steps run for a few batches at a time.
        const auto wide = run_outputs(dir, {"-memory", "4000"});
        ASSERT_EQ(wide.at("status"), "0") << wide.at("console");
        const auto narrow = run_outputs(dir, {"-memory", "0.12"});
        for (const auto &[name, text] : wide) EXPECT_EQ(narrow.at(name), text) << name << (binary ? " binary" : " quant");
    }
}

TEST(CpuSplit, PrintsTheSplitOnStandardErrorAndChangesNothingElse)
{
    for (bool binary : {true, false}) {
        ScratchDir dir("cpusplit");
        simulate_small_set(dir, binary);
        std::string plain_err, split_err;
        const auto plain = run_outputs(dir, {}, &plain_err);
        ASSERT_EQ(plain.at("status"), "0") << plain.at("console");
        setenv("KOVRA_CPU_SPLIT", "1", 1);
        const auto split = run_outputs(dir, {}, &split_err);
        unsetenv("KOVRA_CPU_SPLIT");
        for (const auto &[name, text] : plain) EXPECT_EQ(split.at(name), text) << name << (binary ? " binary" : " quant");
        EXPECT_EQ(plain_err.find("CPU split"), std::string::npos) << plain_err;
        // A step for the variants and one for the genes at least, then the whole run's split.
        const std::regex step("CPU split, step 1, [0-9]+ genes, 1000 resamples: generation [0-9.]+ s, refits [0-9.]+ "
                              "s, null models [0-9.]+ s, scoring [0-9.]+ s\n");
        EXPECT_TRUE(std::regex_search(split_err, step)) << split_err;
        EXPECT_NE(split_err.find("CPU split, step 1, "), split_err.rfind("CPU split, step 1, ")) << split_err;
        const std::regex total("CPU split of the resampling: generation [0-9.]+ s, refits [0-9.]+ s, null models "
                               "[0-9.]+ s, scoring [0-9.]+ s\n$");
        EXPECT_TRUE(std::regex_search(split_err, total)) << split_err;
    }
}

TEST(MemoryBudget, TooSmallForOneGeneStops)
{
    ScratchDir dir("memory");
    simulate_set(dir, true);
    const CliResult r = run_cli({"-resample", "1000", "-memory", "0.01"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::regex line("GENE [^ ]+ Error: The memory budget of 0.01 MB \\(-memory\\) cannot hold this gene, which "
                          "needs 0\\.[0-9]+ MB\\.\n");
    EXPECT_TRUE(std::regex_search(r.out, line)) << r.out;
    const CliResult bad = run_cli({"-memory", "0"}, dir.path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.out.find("-memory"), std::string::npos) << bad.out;
}

} // namespace
