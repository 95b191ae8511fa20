// The genotype file: per-variant summaries, row offsets, and the faults that stop the run.
#include <ostream>
#include <cmath>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "input/geno_source.h"
#include "input/genotype.h"
#include "input/input_files.h"
#include "support/capture.h"
#include "support/case_name.h"
#include "support/cli.h"

namespace {

// The text genotype file for N subjects, summarized under its console line; the source is
// dropped after its summaries.
void load_genotype(const std::string &path, long N, GenoData &out, int threads = 1)
{
    load_genotypes(*text_genotypes(path, N, threads), out);
}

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
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const Layout &c, std::ostream *os) { *os << c.name; }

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
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const BadGeno &c, std::ostream *os) { *os << c.name; }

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

// Several threads read ranges of lines: the same summaries and row places as one thread, and
// for a faulty file the same message, the first fault in file order winning.
struct Fault {
    const char *name;
    long at;            // 0-based index of the line the fault goes before or into
    std::string insert; // lines put before that line
    std::string line;   // replaces it, when not empty
};

std::string threaded_file(const std::vector<Fault> &faults)
{
    const long M = 150;
    std::string text;
    for (long r = 0; r < M; r++) {
        std::string line = "rs" + std::to_string(r);
        for (long i = 0; i < 5; i++) line += "\t" + std::string(r % 13 == 0 && i == 2 ? "0.5" : (r + i) % 9 == 0 ? "NA" : std::to_string((r * 7 + i * 3) % 5 % 3));
        for (const Fault &f : faults)
            if (f.at == r) {
                text += f.insert;
                if (!f.line.empty()) line = f.line;
            }
        text += line + "\n";
    }
    return text + "\n \n"; // blank lines at the end are allowed
}

TEST(GenoLoad, ThreadsGiveOneThreadsResults)
{
    ScratchDir dir("threads");
    dir.write("g.txt", threaded_file({}));
    GenoData one;
    ASSERT_FALSE(capture_run([&] { load_genotype(dir.file("g.txt"), 5, one); }).stopped);
    auto rows_one = text_genotypes(dir.file("g.txt"), 5);
    GenoData again;
    rows_one->summarize(again);
    for (int threads : {2, 3, 7, 64}) {
        auto source = text_genotypes(dir.file("g.txt"), 5, threads);
        GenoData g;
        ASSERT_EQ(error_text([&] { source->summarize(g); }), "") << threads;
        ASSERT_EQ(g.NROW, one.NROW);
        EXPECT_EQ(g.snpID, one.snpID);
        auto a = source->open_rows(), b = rows_one->open_rows();
        double va[5], vb[5];
        for (long r = 0; r < g.NROW; r++) {
            ASSERT_EQ(g.maf[r], one.maf[r]) << r;
            ASSERT_EQ(g.naRate[r], one.naRate[r]) << r;
            ASSERT_EQ(g.singular[r], one.singular[r]) << r;
            a->read(r, va);
            b->read(r, vb);
            for (int i = 0; i < 5; i++) ASSERT_EQ(va[i], vb[i]) << r;
        }
    }
}

TEST(GenoLoad, ThreadsReportTheFirstFault)
{
    const std::string blanks(30, '\n'); // more than a range of the smaller splits
    const std::vector<std::vector<Fault>> cases = {
        {{"word_early", 1, "", "rsx\t0\tx\t1\t2\t0"}},
        {{"word_late", 146, "", "rsx\t0\t1\t1\t9\t0"}},
        {{"fields_late", 140, "", "rsx\t0\t1"}},
        {{"nul_late", 120, "", std::string("rsx\t0\t1\t1\t\0\t0", 14)}},
        {{"blank_early", 2, "\n", ""}},
        {{"blank_run_late", 130, blanks, ""}},
        {{"blank_run_then_word", 60, blanks, "rsx\t0\t1\t1\t3\t0"}},
        {{"early_and_late", 3, "", "rsx\t-1\t1\t1\t1\t0"}, {"", 145, "", "rsy\t0\t1"}},
        {{"late_and_blank_later", 100, "", "rsx\t0\t1\t1\t1\t0.5.5"}, {"", 140, blanks, ""}},
    };
    for (const auto &faults : cases) {
        ScratchDir dir(faults[0].name);
        dir.write("g.txt", threaded_file(faults));
        GenoData g;
        const Captured one = capture_run([&] { load_genotype(dir.file("g.txt"), 5, g); });
        ASSERT_TRUE(one.stopped) << faults[0].name;
        ASSERT_NE(one.out.find(" line "), std::string::npos) << one.out;
        for (int threads : {2, 3, 7, 64}) {
            const Captured many = capture_run([&] { load_genotype(dir.file("g.txt"), 5, g, threads); });
            EXPECT_TRUE(many.stopped);
            EXPECT_EQ(many.out, one.out) << faults[0].name << ", " << threads << " threads";
        }
    }

    // Blank lines that end where two threads split the file (near its middle), so that the
    // data after them starts the second range.
    const std::string text = threaded_file({});
    const size_t cut = text.find("rs20\t");
    const std::string head = text.substr(0, cut), tail = text.substr(cut);
    const long middle = static_cast<long>(tail.size() - head.size());
    for (long b = middle - 3; b <= middle + 3; b++) {
        ScratchDir dir("blanks_to_the_cut_" + std::to_string(b - middle + 3));
        dir.write("g.txt", head + std::string(static_cast<size_t>(b), '\n') + tail);
        GenoData g;
        const Captured one = capture_run([&] { load_genotype(dir.file("g.txt"), 5, g); });
        ASSERT_TRUE(one.stopped);
        EXPECT_EQ(capture_run([&] { load_genotype(dir.file("g.txt"), 5, g, 2); }).out, one.out) << b - middle;
    }
}

} // namespace
