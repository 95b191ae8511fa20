// The command line end to end: console text and exit status for each case, checked against
// expected files in expected/ (the exit status is the last line). KOVRA_REGEN=1 rewrites them and
// fails; review the diff and run again.
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "cli/help.h"
#include "cli/option_table.h"
#include "support/case_name.h"
#include "support/cli.h"

namespace {

struct CliCase {
    const char *name;
    std::vector<std::string> args;
};

const CliCase cli_cases[] = {
    {"no_arguments", {}},
    {"resample_1000000", {"-resample", "1000000", "-noRare"}},
    {"resample_1000001", {"-resample", "1000001", "-noRare"}},
    {"resample_100000001", {"-resample", "100000001", "-noRare"}},
    {"resample_minus_one", {"-resample", "-1"}},
    {"dominant_recessive", {"-dominant", "-recessive"}},
    {"norare_com", {"-noRare", "-com", "0.01"}},
    {"call_rate", {"-CR", "0.9"}},
    {"dominant_wfile", {"-dominant", "-wfile", "w.txt"}},
    {"erec_without_resample", {"-EREC", "1.5"}},
    {"erec_dominant", {"-EREC", "1.5", "-resample", "5000", "-dominant"}},
    {"erec_with_resample", {"-EREC", "0.5", "-resample", "2000000", "-MAC", "3", "-MAF", "0.01"}},
    {"pfile_gfile", {"-pfile", "-gfile", "x"}},
    {"unknown_word", {"-comm", "0.01"}},
    {"missing_argument", {"-noRare", "-pfile"}},
    {"all_files", {"-gfile", "g.txt", "-pfile", "p.txt", "-mfile", "m.txt", "-ofile", "o.txt",
                   "-ofileC", "c.txt", "-vtlog", "v.txt", "-snplog", "s.txt", "-multilog", "u.txt",
                   "-wfile", "w.txt", "-msglog", "l.txt", "-com", "0.1"}},
    {"multilog_alone", {"-multilog", "u.txt"}},
    // Values that leave the run without meaning stop it at their word.
    {"mac_beyond_32_bits", {"-MAC", "3", "-MAC", "4294967296"}},
    {"maf_negative", {"-MAF", "-0.01"}},
    {"call_rate_above_one", {"-CR", "1.5"}},
    {"com_one", {"-noRare", "-com", "1"}},
    {"erec_infinite", {"-EREC", "1e999"}},
    {"threads_zero", {"-threads", "0", "-noRare"}},
    // A resample count beyond 32 bits is above 100 millions: the count's own warning applies.
    {"resample_beyond_32_bits", {"-resample", "4295967297", "-noRare"}},
    // Harmless values go on: a negative call rate or MAC filters nothing, a MAF bound above 1
    // takes every variant.
    {"harmless_bounds", {"-CR", "-0.5", "-MAC", "-1", "-MAF", "1.5", "-com", "-0.1"}},
};

void PrintTo(const CliCase &c, std::ostream *os) { *os << c.name; }

class Cli : public testing::TestWithParam<CliCase> {};

TEST_P(Cli, ConsoleAndStatus)
{
    const CliCase &c = GetParam();
    ScratchDir dir(c.name);
    CliResult r = run_cli(c.args, dir.path());
    // Only a run without arguments that misses the default phenotype file adds a hint.
    const std::string hint = "Run 'kovra -help' for the options.\n";
    std::string err = r.err;
    if (c.args.empty()) {
        EXPECT_TRUE(err.size() >= hint.size() && err.compare(err.size() - hint.size(), hint.size(), hint) == 0) << err;
        err.resize(err.size() >= hint.size() ? err.size() - hint.size() : 0);
    }
    // Standard output is not a terminal here: a stopped run repeats its error lines on
    // standard error, and a complete one writes nothing there.
    if (r.status == 0) EXPECT_EQ(err, "");
    else EXPECT_NE(r.out.find(err), std::string::npos) << err;
    EXPECT_EQ(err.empty(), r.status == 0) << err;
    std::string seen = mask_clock(r.out) + "[exit status " + std::to_string(r.status) + "]\n";
    expect_matches_file(seen, std::string(KOVRA_TEST_DATA) + "/expected/" + c.name + ".out");
}

INSTANTIATE_TEST_SUITE_P(Options, Cli, testing::ValuesIn(cli_cases), CaseName());

// Completed runs on the shipped example, linked into the scratch folder under the default
// names: option summary, data summary, START and END, and the warnings in order.
const CliCase example_cases[] = {
    {"example_all_tests", {"-wfile", "wfile.txt", "-com", "0.05", "-msglog", "msg.log"}},
    {"example_recessive", {"-recessive", "-com", "0.01", "-MAC", "3", "-CR", "0.99", "-msglog", "msg.log"}},
};

// The lines of `text` that are warnings of the tests.
std::string warning_lines(const std::string &text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(at, end - at);
        if (line.rfind("GENE ", 0) == 0 || line.rfind("SNP ", 0) == 0) out += line;
        at = end;
    }
    return out;
}

std::vector<std::vector<std::string>> rows_of(const std::string &text)
{
    std::vector<std::vector<std::string>> rows;
    std::stringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::stringstream fields(line);
        rows.emplace_back();
        for (std::string f; std::getline(fields, f, '\t');) rows.back().push_back(f);
    }
    return rows;
}

// The closing summary on standard error against the result files: the counts of rows, and
// for each p-value column the smallest value and a row that holds it.
void expect_summary_of(const std::string &err, const std::string &genes, const std::string &variants)
{
    const auto gene_rows = rows_of(genes), variant_rows = rows_of(variants);
    EXPECT_NE(err.find("  Single variants: " + std::to_string(variant_rows.size() - 1) + " tested"), std::string::npos)
        << err;
    EXPECT_NE(err.find("  Genes: " + std::to_string(gene_rows.size() - 1) + " of 100 tested."), std::string::npos)
        << err;
    for (const auto *rows : {&gene_rows, &variant_rows}) {
        const auto &header = rows->front();
        for (size_t col = 1; col < header.size(); col++) {
            const std::string &name = header[col];
            if (name.find("_P") == std::string::npos && name.find("P-value") == std::string::npos) continue;
            double best = 2;
            std::string best_text = "NA";
            for (size_t i = 1; i < rows->size(); i++)
                if ((*rows)[i][col] != "NA" && std::stod((*rows)[i][col]) < best)
                    best = std::stod(best_text = (*rows)[i][col]);
            const std::string head = "    smallest " + name + " ";
            const size_t at = err.find(head);
            ASSERT_NE(at, std::string::npos) << name << err;
            std::stringstream line(err.substr(at + head.size(), err.find('\n', at) - at - head.size()));
            std::string value, where;
            line >> value >> where;
            EXPECT_EQ(value, best_text) << name;
            bool held = false;
            for (size_t i = 1; i < rows->size(); i++) held = held || ((*rows)[i][0] == where && (*rows)[i][col] == value);
            EXPECT_TRUE(held) << name << " " << where;
        }
    }
}

class ExampleRun : public testing::TestWithParam<CliCase> {};

TEST_P(ExampleRun, ConsoleAndWarningLog)
{
    const CliCase &c = GetParam();
    ScratchDir dir(c.name);
    const std::filesystem::path examples = std::filesystem::path(KOVRA_TEST_DATA) / "../../examples";
    for (const char *f : {"pheno.txt", "geno.txt", "mapping.txt", "wfile.txt"})
        std::filesystem::create_symlink(examples / f, dir.file(f));
    // -summary adds the closing summary on standard error and changes nothing else.
    std::vector<std::string> args = c.args;
    args.push_back("-summary");
    CliResult r = run_cli(args, dir.path());
    EXPECT_EQ(r.status, 0);
    std::string seen = mask_clock(r.out) + "[exit status " + std::to_string(r.status) + "]\n";
    expect_matches_file(seen, std::string(KOVRA_TEST_DATA) + "/expected/" + c.name + ".out");
    EXPECT_EQ(dir.read("msg.log"), warning_lines(r.out));
    expect_summary_of(r.err, dir.read("rare.out"), dir.read("com.out"));
}

INSTANTIATE_TEST_SUITE_P(Example, ExampleRun, testing::ValuesIn(example_cases), CaseName());

// The help and version words print their text on standard output and end with status 0,
// wherever an option may stand; as the argument of an option they are a file name.
TEST(Information, HelpAndVersionWords)
{
    ScratchDir dir("help");
    const CliResult help = run_cli({"-help"}, dir.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    for (const char *group : {"Inputs:", "Outputs:", "Filters:", "Models:", "Tests:", "Resampling:", "Performance:"})
        EXPECT_NE(help.out.find(std::string("\n") + group + "\n"), std::string::npos) << group;
    for (const auto &args : std::vector<std::vector<std::string>>{{"-h"}, {"--help"}, {"-noRare", "-MAF", "0.1", "-h"}}) {
        const CliResult r = run_cli(args, dir.path());
        EXPECT_EQ(r.status, 0) << args.back();
        EXPECT_EQ(r.out, help.out) << args.back();
    }
    for (const char *word : {"-version", "--version"}) {
        const CliResult r = run_cli({"-noRare", word}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out.rfind("KOVRA v", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("\nGSL "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("\nhtslib "), std::string::npos) << r.out;
    }
    const CliResult as_file = run_cli({"-pfile", "-h"}, dir.path());
    EXPECT_EQ(as_file.status, 1);
    EXPECT_NE(as_file.out.find("Error: Cannot open phenotype file '-h'."), std::string::npos) << as_file.out;
    EXPECT_EQ(as_file.err, "Error: Cannot open phenotype file '-h'.\n");
}

// Every option the program takes is in the help text and in the README's option table.
TEST(Information, EveryOptionDocumented)
{
    const std::string help = help_text();
    const std::string readme = read_file(std::string(KOVRA_TEST_DATA) + "/../../README.md");
    for (const OptionEntry &o : option_table()) {
        EXPECT_NE(help.find(std::string("\n  ") + o.name + " "), std::string::npos) << o.name;
        EXPECT_NE(readme.find(std::string("| `") + o.name + "` |"), std::string::npos) << o.name;
    }
}

// Resample s starts at draw s (N - 1) of the permutation stream (a quantitative trait
// without covariates): with 70,000 subjects 99,338,674 resamples fit in the stream's period
// and one more does not. A run past the period stops before it writes any result.
TEST(StreamPeriod, RunPastThePeriodStopsBeforeAnyResult)
{
    ScratchDir dir("stream_period");
    const int N = 70000;
    std::string pheno, geno = "rs1";
    for (int i = 0; i < N; i++) {
        pheno += "ID" + std::to_string(i + 1) + "\t" + std::to_string(i % 7) + ".5\n";
        geno += i % 50 == 0 ? "\t1" : "\t0";
    }
    dir.write("pheno.txt", pheno);
    dir.write("geno.txt", geno + "\n");
    dir.write("mapping.txt", "GENE1\trs1\n");
    const CliResult fits = run_cli({"-resample", "99338674", "-noRare"}, dir.path());
    EXPECT_EQ(fits.status, 0) << fits.out;
    const CliResult past = run_cli({"-resample", "99338675", "-com", "0.001"}, dir.path());
    EXPECT_EQ(past.status, 1);
    EXPECT_NE(past.out.find("\nError: Up to 99338675 resamples of 70000 subjects need 6.95e+12 random draws, more "
                            "than the 6953607871644 that the random stream gives before it repeats; at most 99338674 "
                            "resamples fit.\n\nKOVRA was stopped due to error(s) listed above.\n"),
              std::string::npos)
        << past.out;
    EXPECT_EQ(past.out.find("START KOVRA TEST"), std::string::npos);
    for (const char *f : {"rare.out", "com.out", "vt.log", "skat.log"}) EXPECT_FALSE(dir.exists(f)) << f;
}

// With KOVRA_REGEN=1 the expected file is rewritten and the check still fails.
std::string regen_path;

TEST(ExpectedFile, RegeneratingRewritesAndFails)
{
    ScratchDir dir("regen");
    regen_path = dir.file("x.out");
    dir.write("x.out", "old\n");
    const char *before = std::getenv("KOVRA_REGEN");
    const std::string saved = before ? before : "";
    setenv("KOVRA_REGEN", "1", 1);
    EXPECT_NONFATAL_FAILURE(expect_matches_file("new\n", regen_path), "rewritten by KOVRA_REGEN=1");
    EXPECT_NONFATAL_FAILURE(expect_matches_file("new\n", regen_path), "unchanged by KOVRA_REGEN=1");
    if (before) setenv("KOVRA_REGEN", saved.c_str(), 1);
    else unsetenv("KOVRA_REGEN");
    EXPECT_EQ(dir.read("x.out"), "new\n");
    EXPECT_FALSE(dir.exists("x.out.new"));
}

} // namespace
