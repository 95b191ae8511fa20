// The single-variant results that the loading pass computes while it holds each row equal
// those of the stage reading every tested row again, which a part of a split run still does
// (-chunk 1/1 is the whole file as one part): the result file, the warning log and the
// console from the start of the tests on, byte for byte, for every genotype source and on
// one or several threads.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/cli.h"
#include "support/simulated.h"

namespace {

struct DataSet {
    const char *name;
    uint64_t seed;
    bool binary, dosage;
    double missing;
    std::vector<std::string> options;  // of the kovra runs
};

const DataSet data_sets[] = {
    {"binary_additive", 41, true, false, 0.02, {"-com", "0.05"}},
    {"quant_dominant_call_rate", 42, false, false, 0.08, {"-dominant", "-com", "0.02", "-CR", "0.95"}},
    {"binary_recessive", 43, true, false, 0.01, {"-recessive", "-com", "0.01"}},
    {"quant_dosages", 44, false, true, 0.03, {"-com", "0.1"}},
};

// The console from the start of the tests on, without its clock lines.
std::string test_console(const std::string &out)
{
    const size_t at = out.find("START KOVRA TEST");
    return at == std::string::npos ? "no tests in:\n" + out : mask_clock(out.substr(at));
}

// Runs the program with `args` in `dir` as one run and as the single part of a split run;
// both must give the same result file, warning log and console of the tests.
void expect_same_as_part(const std::vector<std::string> &args, const ScratchDir &dir, const std::string &what)
{
    std::vector<std::string> common = args;
    common.insert(common.end(), {"-noRare", "-msglog", "msg.log"});
    const CliResult one = run_cli(common, dir.path());
    ASSERT_EQ(one.status, 0) << what << one.out;
    const std::string com = dir.read("com.out"), log = dir.read("msg.log");

    std::vector<std::string> part = common;
    part.insert(part.end(), {"-chunk", "1/1"});
    const CliResult again = run_cli(part, dir.path());
    ASSERT_EQ(again.status, 0) << what << again.out;
    EXPECT_TRUE(dir.read("com.out") == com) << what;
    EXPECT_EQ(dir.read("msg.log"), log) << what;
    EXPECT_EQ(test_console(again.out), test_console(one.out)) << what;
    EXPECT_GT(com.size(), std::string("SNP_ID\tP-value\tU\tV\tZ\n").size()) << what;
}

void PrintTo(const DataSet &d, std::ostream *os) { *os << d.name; }

class SinglePass : public testing::TestWithParam<DataSet> {};

TEST_P(SinglePass, ResultsEqualThoseOfRowsReadAgain)
{
    const DataSet &d = GetParam();
    ScratchDir dir(d.name);
    SimConfig c;
    c.out_dir = dir.path();
    c.seed = d.seed, c.N = 250, c.M = 500, c.G = 20, c.binary = d.binary, c.dosage = d.dosage, c.missing = d.missing;
    c.vcf_name = "geno.vcf.gz";
    c.bfile_name = d.dosage ? "" : "geno"; // PLINK files hold no dosages
    simulate_quietly(c);

    std::vector<std::vector<std::string>> sources = {
        {"-gfile", "geno.txt"}, {"-gfile", "geno.txt", "-threads", "3"}, {"-vcf", "geno.vcf.gz", "-threads", "2"}};
    if (d.dosage) sources.push_back({"-vcf", "geno.vcf.gz", "-vcf-field", "DS"});
    else sources.push_back({"-bfile", "geno"});
    for (const auto &source : sources) {
        std::vector<std::string> args = source;
        args.insert(args.end(), d.options.begin(), d.options.end());
        std::string what;
        for (const std::string &a : source) what += a + " ";
        expect_same_as_part(args, dir, what);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, SinglePass, testing::ValuesIn(data_sets), CaseName());

// Rows off the fast path of the loading pass (blanks, real values, "NA" spelled otherwise,
// CR LF line ends), variants whose coded column is constant (a warning and an NA row),
// and variants left untested, spread over the ranges of three threads.
TEST(SinglePass, UnusualRowsAndWarnings)
{
    ScratchDir dir("unusual");
    std::string pheno;
    for (int i = 0; i < 12; i++)
        pheno += "s" + std::to_string(i) + "\t" + std::to_string(i % 3 == 0) + "\t" + std::to_string(0.37 * i - 1.5) + "\n";
    dir.write("pheno.txt", pheno);
    const std::vector<std::string> rows = {
        "plain\t0\t1\t2\t1\t0\t0\t1\t2\t1\t0\t0\t1",
        "all_carriers\t1\t2\t1\t1\t2\t1\t2\t1\t1\t1\t2\t1",
        "blanks\t 0\t1 \t2\t1\t0\t0\t1\t2\t1\t0\t0\t1",
        "reals\t0.5\t1.25\t2\t0\t0\t0\t1e-1\t2\t1\t0.0\t0\t1",
        "missing\tNA\tNAN\tNA\t1\t0\t0\t1\t2\t1\t0\t0\t1\r",
        "monomorphic\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2\t2",
        "rare\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t0\t1",
        "no_homozygotes\t0\t1\t0\t1\t1\t0\t1\t0\t1\t0\t0\t1",
    };
    std::string geno;
    for (int copy = 0; copy < 4; copy++)
        for (const std::string &row : rows) geno += row.substr(0, row.find('\t')) + std::to_string(copy) + row.substr(row.find('\t')) + "\n";
    dir.write("geno.txt", geno);
    for (const std::string model : {"-dominant", "-recessive", "additive"}) {
        for (const char *threads : {"1", "3"}) {
            std::vector<std::string> args = {"-com", "0.05", "-threads", threads};
            if (model[0] == '-') args.push_back(model);
            expect_same_as_part(args, dir, model + " -threads " + threads);
            if (model[0] == '-') {
                EXPECT_NE(dir.read("msg.log").find(" Warning: Variance estimate=0"), std::string::npos) << model;
            }
        }
    }
}

// The null model is fitted ahead of the genotype file only when that stops nothing: a trait
// the null model cannot take still stops the run after the loading messages, a fault of the
// genotype file is still the one reported when both are wrong, and the warnings of a fit that
// does not converge still follow the data summary.
TEST(SinglePass, NullModelMessagesKeepTheirPlace)
{
    ScratchDir dir("order");
    dir.write("const.txt", "s1\t1\t0.5\ns2\t1\t1.5\ns3\t1\t2.0\ns4\t1\t0.1\n");
    dir.write("explained.txt", "s1\t3\t1\ns2\t5\t2\ns3\t9\t4\ns4\t7\t3\n");
    dir.write("apart.txt", "s1\t1\t1.0\ns2\t1\t0.5\ns3\t1\t0.75\ns4\t0\t-200\n"); // no maximum
    dir.write("good.txt", "rs1\t0\t1\t2\t1\nrs2\t1\t1\t0\t2\n");
    dir.write("bad.txt", "rs1\t0\t1\t2\t1\nrs2\t1\t1\t0\t7\n");
    const std::string loaded = "\nGENOTYPE..........successful\n\nDATA SUMMARY:\n#SNP_ALL = 2\n#SUBJECTS = 4\n"
                               "#COVARIATES = 1\n";
    const std::string bad = "\nGENOTYPE..........fail\nError: genotype file 'bad.txt' line 2, field 5: '7' is not a "
                            "genotype: values lie between 0 and 2, NA is missing.\n";
    const std::string stop = "\nKOVRA was stopped due to error(s) listed above.\n\n";
    const struct {
        const char *pheno, *geno;
        std::string text;  // the console from it on ends the console
        int status;
    } cases[] = {
        {"const.txt", "good.txt",
         loaded + "Error: The trait has the same value for every subject in phenotype file 'const.txt'.\n" + stop, 1},
        {"explained.txt", "good.txt",
         loaded + "Error: The trait in phenotype file 'explained.txt' is a linear combination of the intercept and the "
                  "covariates: no residual variance is left to test against.\n" + stop, 1},
        {"const.txt", "bad.txt", bad + stop, 1},
        {"explained.txt", "bad.txt", bad + stop, 1},
        {"apart.txt", "good.txt",
         loaded + "\nLogisticReg Warning:MLE iteration NOT converge!\n\nLogisticReg Warning:MLE iteration NOT "
                  "converge!\n\n*---------------- START KOVRA TEST", 0},
    };
    for (const auto &c : cases) {
        const CliResult r = run_cli({"-pfile", c.pheno, "-gfile", c.geno, "-com", "0.05", "-noRare"}, dir.path());
        EXPECT_EQ(r.status, c.status) << c.pheno << " " << c.geno;
        const size_t at = r.out.find(c.text);
        EXPECT_NE(at, std::string::npos) << r.out;
        if (c.status == 1) {
            EXPECT_EQ(at + c.text.size(), r.out.size()) << r.out;
            EXPECT_FALSE(dir.exists("com.out"));
        }
    }
}

} // namespace
