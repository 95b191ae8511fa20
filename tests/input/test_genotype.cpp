// The genotype file: per-variant summaries, row offsets, and the faults that stop the run.
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "input/genotype.h"
#include "run/input_files.h"
#include "support/capture.h"
#include "support/case_name.h"
#include "support/cli.h"

namespace {

struct Summary {
    const char *name;
    double maf, naRate;
    int singular;
};

// N = 4 subjects. Summary-pass missing words begin with "NA".
const std::vector<std::string> rows = {
    "rs1\t0\t0\tNA\t1",         // the textbook case
    "rs2\t2\t2\t2\t2",          // monomorphic, coded allele fixed
    "rs3\tNA\tNA\tNAN\tNA",     // all missing
    "rs4\t2\t1\t2\t2",          // coded for the major allele
    "rs5\t0.1\t0.2\t0.3\tNA7",  // dosages, summed in subject order
    "rs6\t+1\t1e-400\t0x1p1\t2", // strtod's forms
    "rs7\t0\t0\t0\t0",
    std::string(255, 'n') + "\t1\t1\t1\t0", // the longest name
};

std::vector<Summary> expected_summaries()
{
    const double dosage_sum = (0.1 + 0.2) + 0.3;
    return {
        {"rs1", 1.0 / 6.0, 0.25, 0},
        {"rs2", 1.0, 0.0, 1},
        {"rs3", NAN, 1.0, 1},
        {"rs4", 7.0 / 8.0, 0.0, 0},
        {"rs5", dosage_sum / 6.0, 0.25, 0},
        {"rs6", 5.0 / 8.0, 0.0, 0},
        {"rs7", 0.0, 0.0, 1},
        {nullptr, 3.0 / 8.0, 0.0, 0},
    };
}

// The same rows written with different line ends and blanks load the same.
struct Layout {
    const char *name;
    const char *line_end;
    const char *after_last;
    const char *pad; // put before every tab
};

const Layout layouts[] = {
    {"lf", "\n", "\n", ""},
    {"crlf", "\r\n", "\r\n", ""},
    {"no_final_newline", "\n", "", ""},
    {"blank_lines_at_end", "\n", "\n\n \r\n\n", ""},
    {"blanks_before_tabs", "\n", "\n", " "},
};

class GenoLoad : public testing::TestWithParam<Layout> {};

TEST_P(GenoLoad, SummariesAndOffsets)
{
    const Layout &l = GetParam();
    std::string text;
    for (size_t r = 0; r < rows.size(); r++) {
        for (char ch : rows[r]) {
            if (ch == '\t') text += l.pad;
            text += ch;
        }
        text += r + 1 < rows.size() ? l.line_end : l.after_last;
    }
    ScratchDir dir(l.name);
    dir.write("g.txt", text);
    GenoData g;
    Captured c = capture_run([&] { load_genotype(dir.file("g.txt"), 4, g); });
    ASSERT_FALSE(c.stopped) << c.out;
    EXPECT_EQ(c.out, "\nGENOTYPE..........successful\n");

    const auto want = expected_summaries();
    ASSERT_EQ(g.NROW, static_cast<long>(want.size()));
    ASSERT_EQ(g.snpID.size(), want.size());
    for (size_t r = 0; r < want.size(); r++) {
        const std::string name = want[r].name ? want[r].name : std::string(255, 'n');
        EXPECT_EQ(g.snpID[r], name);
        EXPECT_EQ(g.naRate[r], want[r].naRate) << name;
        if (std::isnan(want[r].maf)) {
            EXPECT_TRUE(std::isnan(g.maf[r])) << name; // its monomorphic flag is never read
        } else {
            EXPECT_EQ(g.maf[r], want[r].maf) << name; // exact: the same sums in the same order
            EXPECT_EQ(g.singular[r], want[r].singular) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, GenoLoad, testing::ValuesIn(layouts), CaseName());

struct BadGeno {
    const char *name;
    std::optional<std::string> text; // none: the file does not exist
    long N;
    std::string message; // after "\nGENOTYPE..........fail\n"; '@' stands for the path
};

const std::string mismatch = "Error: subject number not match in genofile and phenofile.\n";

const BadGeno bad_geno[] = {
    {"cannot_open", std::nullopt, 3, "Error: Cannot open genotype file '@'.\n"},
    {"too_few_subjects", "rs1\t0\t1\nrs2\t1\t1\n", 3, mismatch},
    {"too_many_subjects", "rs1\t0\t1\t2\t0\n", 3, mismatch},
    // The subject check comes before any word is read.
    {"mismatch_before_words", "rs1\tx\t1\n", 3, mismatch},
    {"no_subjects_anywhere", "rs1\t0\n", 0, mismatch},
    {"names_only_no_subjects", "rs1\nrs2\n", 0, "Error: genotype file '@' line 1: expected at least 2 fields, found 1.\n"},
    {"empty_file", "", 3, "Error: genotype file '@' is empty.\n"},
    {"only_blank_lines", "\n \n", 3, "Error: genotype file '@' is empty.\n"},
    {"fewer_fields", "rs1\t0\t1\t2\nrs2\t0\t1\t2\nrs3\t0\t1\n", 3,
     "Error: genotype file '@' line 3: expected 4 fields, found 3.\n"},
    {"name_only_line", "rs1\t0\t1\t2\nrs2\n", 3, "Error: genotype file '@' line 2: expected 4 fields, found 1.\n"},
    {"trailing_tab", "rs1\t0\t1\t2\nrs2\t0\t1\t2\t\n", 3, "Error: genotype file '@' line 2: trailing tab.\n"},
    {"empty_field", "rs1\t0\t1\t2\nrs2\t0\t\t2\n", 3, "Error: genotype file '@' line 2, field 3: empty field.\n"},
    {"empty_line_then_data", "rs1\t0\t1\t2\n\nrs2\t0\t1\t2\n", 3,
     "Error: genotype file '@' line 2: empty line before more data.\n"},
    {"not_a_number", "rs1\t0\t1\t2\nrs2\t0\tx\t2\n", 3, "Error: genotype file '@' line 2, field 3: 'x' is not a number.\n"},
    // "N1" is missing for the analysis rule only; "NaN" is not the missing code.
    {"analysis_only_missing", "rs1\t0\tN1\t2\n", 3, "Error: genotype file '@' line 1, field 3: 'N1' is not a number.\n"},
    {"nan_word", "rs1\t0\tNaN\t2\n", 3, "Error: genotype file '@' line 1, field 3: 'NaN' is not finite.\n"},
    {"infinite", "rs1\t0\t1\t-inf\n", 3, "Error: genotype file '@' line 1, field 4: '-inf' is not finite.\n"},
    {"name_too_long", "rs1\t0\t1\t2\n" + std::string(256, 'n') + "\t0\t1\t2\n", 3,
     "Error: genotype file '@' line 2, field 1: variant name longer than 255 characters.\n"},
    {"two_word_name", "rs 1\t0\t1\t2\n", 3, "Error: genotype file '@' line 1, field 1: 'rs 1' is more than one word.\n"},
    // A genotype lies between 0 and 2; other tools' missing codes are not guessed at.
    {"minus_nine", "rs1\t0\t1\t2\nrs2\t0\t-9\t2\n", 3,
     "Error: genotype file '@' line 2, field 3: '-9' is not a genotype: values lie between 0 and 2, NA is missing.\n"},
    {"minus_one", "rs1\t-1\t1\t2\n", 3,
     "Error: genotype file '@' line 1, field 2: '-1' is not a genotype: values lie between 0 and 2, NA is missing.\n"},
    {"three", "rs1\t0\t1\t2\nrs2\t0\t1\t3\n", 3,
     "Error: genotype file '@' line 2, field 4: '3' is not a genotype: values lie between 0 and 2, NA is missing.\n"},
    {"just_above_two", "rs1\t0\t2.0000001\t2\n", 3,
     "Error: genotype file '@' line 1, field 3: '2.0000001' is not a genotype: values lie between 0 and 2, NA is missing.\n"},
    {"huge", "rs1\t0\t1\t1e308\n", 3,
     "Error: genotype file '@' line 1, field 4: '1e308' is not a genotype: values lie between 0 and 2, NA is missing.\n"},
    // A range fault after a word fault on the same line: the first field is named.
    {"word_before_range", "rs1\tx\t7\t2\n", 3, "Error: genotype file '@' line 1, field 2: 'x' is not a number.\n"},
};

class GenoBad : public testing::TestWithParam<BadGeno> {};

TEST_P(GenoBad, StopsWithOneLine)
{
    const BadGeno &c = GetParam();
    ScratchDir dir(c.name);
    if (c.text) dir.write("g.txt", *c.text);
    GenoData g;
    Captured r = capture_run([&] { load_genotype(dir.file("g.txt"), c.N, g); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.out, "\nGENOTYPE..........fail\n" + with_path(c.message, dir.file("g.txt")));
}

INSTANTIATE_TEST_SUITE_P(Files, GenoBad, testing::ValuesIn(bad_geno), CaseName());

// The ends of the range and a negative zero are genotypes.
TEST(GenoLoad, RangeEndsAreGenotypes)
{
    ScratchDir dir("range_ends");
    dir.write("g.txt", "rs1\t0\t2\t-0\t2.0\n");
    GenoData g;
    Captured c = capture_run([&] { load_genotype(dir.file("g.txt"), 4, g); });
    ASSERT_FALSE(c.stopped) << c.out;
    EXPECT_EQ(g.maf[0], 0.5);
}

// The genotype file is read again by the tests, so a pipe is refused at once.
TEST(GenoLoad, PipeIsRefusedAtOpen)
{
    ScratchDir dir("pipe");
    const std::string fifo = dir.file("g.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer keeps the open from blocking; the loader must not wait for its data.
    int keep = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keep, 0);
    GenoData g;
    Captured c = capture_run([&] { load_genotype(fifo, 3, g); });
    close(keep);
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.out, "\nGENOTYPE..........fail\nError: genotype file '" + fifo +
                         "' must be a regular file: it is read again later in the run, so a pipe or device cannot be used.\n");
}

} // namespace
