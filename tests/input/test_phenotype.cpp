// The phenotype file: trait, design matrix, trait type, and the faults that stop the run.
#include <gtest/gtest.h>
#include <ostream>

#include "input/phenotype.h"
#include "input/input_files.h"
#include "support/capture.h"
#include "support/case_name.h"
#include "support/cli.h"

namespace {

struct PhenoCase {
    const char *name;
    std::string text;
    std::vector<double> y;                 // after snapping
    std::vector<std::vector<double>> cov;  // covariates of each subject
    int binary;
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const PhenoCase &c, std::ostream *os) { *os << c.name; }

const PhenoCase pheno_cases[] = {
    // Values within 1e-10 of 0 or 1 become exactly 0 or 1.
    {"binary_snapping", "s1\t0\ns2\t1\ns3\t1.00000000001\ns4\t-0.00000000001\n", {0, 1, 1, 0}, {{}, {}, {}, {}}, 1},
    // The walk stops at the first non-binary value: earlier values stay snapped, later ones not.
    {"quantitative_0_1_2", "s1\t1.00000000001\ns2\t0\ns3\t2\ns4\t1.00000000001\n",
     {1.0, 0, 2, 1.00000000001}, {{}, {}, {}, {}}, 0},
    // 5e-10 from 0 or 1 is outside the snapping window: the trait is quantitative.
    {"above_0_by_5e_10", "s1\t0\ns2\t1\ns3\t0.0000000005\n", {0, 1, 5e-10}, {{}, {}, {}}, 0},
    {"below_1_by_5e_10", "s1\t0.9999999995\ns2\t0\ns3\t1\n", {0.9999999995, 0, 1}, {{}, {}, {}}, 0},
    {"one_half", "s1\t0\ns2\t1\ns3\t0.5\n", {0, 1, 0.5}, {{}, {}, {}}, 0},
    {"covariates", "s1\t1\t0.5\t-2\ns2\t0\t1e3\t7\n", {1, 0}, {{0.5, -2}, {1e3, 7}}, 1},
    // Line ends and blanks that do not change the data.
    {"no_final_newline", "s1\t1.5\t2\ns2\t3\t4", {1.5, 3}, {{2}, {4}}, 0},
    {"crlf", "s1\t1.5\t2\r\ns2\t3\t4\r\n", {1.5, 3}, {{2}, {4}}, 0},
    {"blank_lines_at_end", "s1\t1.5\t2\ns2\t3\t4\n\n \n", {1.5, 3}, {{2}, {4}}, 0},
    {"blanks_around_fields", "s1 \t 1.5\t2 \ns2\t3\t4\n", {1.5, 3}, {{2}, {4}}, 0},
};

class PhenoLoad : public testing::TestWithParam<PhenoCase> {};

TEST_P(PhenoLoad, TraitDesignAndType)
{
    const PhenoCase &c = GetParam();
    ScratchDir dir(c.name);
    dir.write("p.txt", c.text);
    PhenoData d;
    Captured r = capture_run([&] { load_phenotype(dir.file("p.txt"), d); });
    ASSERT_FALSE(r.stopped) << r.out;
    EXPECT_EQ(r.out, std::string("\nPHENOTYPE..........successful\nIs the phenotype binary? ") +
                         (c.binary ? "YES" : "NO") + "\n");
    const long N = static_cast<long>(c.y.size()), P = static_cast<long>(c.cov[0].size()) + 1;
    ASSERT_EQ(d.NROW, N);
    ASSERT_EQ(d.NCOL, P);
    EXPECT_EQ(d.BINARY_Y, c.binary);
    for (long i = 0; i < N; i++) {
        EXPECT_EQ(d.y[i], c.y[i]) << "subject " << i; // exact, snapped or not
        EXPECT_EQ(d.z[i][0], 1.0);
        for (long j = 1; j < P; j++) EXPECT_EQ(d.z[i][j], c.cov[i][j - 1]) << i << "," << j;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PhenoLoad, testing::ValuesIn(pheno_cases), CaseName());

struct BadCase {
    const char *name;
    const char *text; // nullptr: the file does not exist
    const char *message; // after "\nPHENOTYPE..........fail\n"; '@' stands for the path
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const BadCase &c, std::ostream *os) { *os << c.name; }

const BadCase bad_pheno[] = {
    {"cannot_open", nullptr, "Error: Cannot open phenotype file '@'.\n"},
    // Not "subject number not match" at the genotype file: the phenotype file itself is the fault.
    {"empty_file", "", "Error: phenotype file '@' is empty.\n"},
    {"only_blank_lines", "\n \r\n", "Error: phenotype file '@' is empty.\n"},
    // Old Mac line ends make one long line; the message says so instead of quoting a raw CR.
    {"cr_line_ends", "ID1\t62\rID2\t70\r", "Error: phenotype file '@' line 1: the file has CR line ends; lines must end in LF or CR LF.\n"},
    {"fewer_fields", "s1\t1\t2\ns2\t0\t3\ns3\t1\n", "Error: phenotype file '@' line 3: expected 3 fields, found 2.\n"},
    {"more_fields", "s1\t1\ns2\t0\t3\n", "Error: phenotype file '@' line 2: expected 2 fields, found 3.\n"},
    {"trailing_tab", "s1\t1\t2\ns2\t0\t3\t\n", "Error: phenotype file '@' line 2: trailing tab.\n"},
    {"trailing_tab_everywhere", "s1\t1\t\ns2\t0\t\n", "Error: phenotype file '@' line 1: trailing tab.\n"},
    {"empty_field", "s1\t\t2\n", "Error: phenotype file '@' line 1, field 2: empty field.\n"},
    {"empty_line_then_data", "s1\t1\n\ns2\t0\n", "Error: phenotype file '@' line 2: empty line before more data.\n"},
    {"one_column", "s1\ns2\n", "Error: phenotype file '@' line 1: expected at least 2 fields, found 1.\n"},
    {"missing_code", "s1\t1\ns2\tNA\n", "Error: phenotype file '@' line 2, field 2: 'NA' is not a number.\n"},
    {"covariate_word", "s1\t1\tmale\n", "Error: phenotype file '@' line 1, field 3: 'male' is not a number.\n"},
    {"two_words", "s1\t1\t2 3\n", "Error: phenotype file '@' line 1, field 3: '2 3' is more than one word.\n"},
    {"infinite_covariate", "s1\t1\t1e999\n", "Error: phenotype file '@' line 1, field 3: '1e999' is not finite.\n"},
    {"nan_trait", "s1\tnan\n", "Error: phenotype file '@' line 1, field 2: 'nan' is not finite.\n"},
};

class PhenoBad : public testing::TestWithParam<BadCase> {};

TEST_P(PhenoBad, StopsWithOneLine)
{
    const BadCase &c = GetParam();
    ScratchDir dir(c.name);
    if (c.text) dir.write("p.txt", c.text);
    PhenoData d;
    Captured r = capture_run([&] { load_phenotype(dir.file("p.txt"), d); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.out, "\nPHENOTYPE..........fail\n" + with_path(c.message, dir.file("p.txt")));
}

INSTANTIATE_TEST_SUITE_P(Files, PhenoBad, testing::ValuesIn(bad_pheno), CaseName());

} // namespace
