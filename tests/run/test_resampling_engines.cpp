// The resampling engine against the gene-by-gene reference path: on seeded data sets of
// every way a resampled trait is made and every genetic model, runs with -reference-resampling
// and with the engine on 1 and 3 threads and on the default count write the same files and
// print the same console text, byte for byte; two of them with -omnibus, whose resampled
// SKAT, SKAT-O and ACAT-V share a pass over the variants.
#include <ostream>
#include <map>

#include <gtest/gtest.h>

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

void expect_engines_agree(const ScratchDir &dir, const std::vector<std::string> &args)
{
    std::vector<std::string> reference = args;
    reference.push_back("-reference-resampling");
    const auto expected = run_outputs(dir, reference);
    ASSERT_EQ(expected.at("status"), "0") << expected.at("console");
    EXPECT_NE(expected.at("rare.out").find("VT_R"), std::string::npos);
    // "": without -threads, on the cores available, with the console of -threads 1.
    for (const std::string &threads : {std::string(), std::string("1"), std::string("3")}) {
        std::vector<std::string> fast = args;
        if (!threads.empty()) fast.insert(fast.end(), {"-threads", threads});
        const auto seen = run_outputs(dir, fast);
        for (const auto &[name, text] : expected) EXPECT_EQ(seen.at(name), text) << name << ", threads " << threads;
    }
}

class ResamplingEngines : public testing::TestWithParam<EngineCase> {};

TEST_P(ResamplingEngines, WriteWhatTheReferencePathWrites)
{
    const EngineCase &c = GetParam();
    ScratchDir dir(c.name);
    SimConfig s;
    s.out_dir = dir.path();
    // Without causal genes about one test in ten goes on to the second step, and the third
    // step (which the brute-force checks cover) stays rare.
    s.seed = c.seed, s.N = 120, s.M = 240, s.G = 12, s.binary = c.binary, s.covariates = c.covariates;
    s.causal = 0, s.missing = 0.02, s.weights = 2;
    simulate_quietly(s);
    expect_engines_agree(dir, c.options);
}

INSTANTIATE_TEST_SUITE_P(EveryGeneration, ResamplingEngines, testing::ValuesIn(engine_cases), CaseName());

} // namespace
