// The memory budget: a budget that splits the variants and genes into many small batches and
// blocks, whose later resampling steps run for a few batches at a time, writes the same files
// and console text as one large batch, and a budget too small for a gene stops the run with
// what the gene needs.
#include <gtest/gtest.h>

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

std::map<std::string, std::string> run_outputs(const ScratchDir &dir, const std::vector<std::string> &args)
{
    std::vector<std::string> all = {"-resample", "1000", "-threads", "2", "-wfile", "wfile.txt", "-msglog", "msg.log",
                                    "-com", "0.05"};
    all.insert(all.end(), args.begin(), args.end());
    const CliResult r = run_cli(all, dir.path());
    std::map<std::string, std::string> out = {{"console", mask_clock(r.out)}, {"status", std::to_string(r.status)}};
    for (const char *f : {"com.out", "rare.out", "vt.log", "skat.log", "multi.log", "msg.log"})
        out[f] = dir.exists(f) ? dir.read(f) : "";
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
