// The command line end to end: console text and exit status for each case, checked against
// expected files in cli/ (the exit status is the last line) (set KOVRA_REGEN=1 to rewrite them, then review the diff).
#include <gtest/gtest.h>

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
    EXPECT_EQ(r.err, "");
    std::string seen = mask_clock(r.out) + "[exit status " + std::to_string(r.status) + "]\n";
    expect_matches_file(seen, std::string(KOVRA_TEST_DATA) + "/cli/" + c.name + ".out");
}

INSTANTIATE_TEST_SUITE_P(Options, Cli, testing::ValuesIn(cli_cases), CaseName());

} // namespace
