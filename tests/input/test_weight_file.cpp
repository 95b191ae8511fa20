// Weight file: a gene's consecutive lines, weight columns by selected variant, bad lines.
#include <gtest/gtest.h>
#include <ostream>

#include "input/weight_file.h"
#include "input/input_files.h"
#include "support/capture.h"
#include "support/case_name.h"
#include "support/cli.h"

namespace {

std::string weights(int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += " " + std::to_string(i);
    return s;
}

struct WeightCase {
    const char *name;
    std::string text;
    const char *gene;
    std::vector<std::string> snps;  // the gene's selected variants
    std::vector<std::vector<double>> wt;  // n_weight rows of K values
    long missing;
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const WeightCase &c, std::ostream *os) { *os << c.name; }

const WeightCase weight_cases[] = {
    {"first_line_of_file", "G1 v1 0.5 1\nG1 v2 0.25 2\nG2 v1 9 9\n", "G1", {"v1", "v2"}, {{0.5, 0.25}, {1, 2}}, -1},
    // Lines of variants that are not selected are not read for the gene.
    {"gene_between_others", "A v1 1\nG v9 8\nG v2 3 4 5\nG\tv1\t0\t1e-2\t-1\nB v1 7\n", "G", {"v1", "v2"},
     {{0, 3}, {0.01, 4}, {-1, 5}}, -1},
    {"absent_gene", "A v1 1\n", "G", {"v1"}, {}, -1},
    {"only_other_variants", "G v8 1\nG v9 2", "G", {"v1"}, {}, -1},
    // Blank lines do not end a gene; CR LF ends are fine; no newline at the end is fine.
    {"blank_line_and_crlf", "G v1 1\r\n\r\n \nG v2 2", "G", {"v1", "v2"}, {{1, 2}}, -1},
    // The gene's lines end at the first line of another gene.
    {"later_block_ignored", "G v1 1\nH v1 5\nG v2 2\n", "G", {"v1", "v2"}, {{1, 0}}, 1},
    {"most_weights", "G v1" + weights(101) + "\n", "G", {"v1"}, {}, -1},
};

class Weights : public testing::TestWithParam<WeightCase> {};

TEST_P(Weights, ReadsTheGenesColumns)
{
    const WeightCase &c = GetParam();
    ScratchDir dir("weights");
    dir.write("w.txt", c.text);
    WeightIndex index;
    open_weight_file(dir.file("w.txt"), index);
    DMat wt;
    long missing = -7;
    const int n = read_gene_weights(index, c.gene, c.snps, wt, missing);
    EXPECT_EQ(missing, c.missing);
    if (std::string(c.name) == "most_weights") {
        ASSERT_EQ(n, 101);
        for (int s = 0; s < n; s++) EXPECT_EQ(wt[s][0], s);
        return;
    }
    ASSERT_EQ(n, static_cast<int>(c.wt.size()));
    for (int s = 0; s < n; s++)
        for (size_t j = 0; j < c.snps.size(); j++) EXPECT_EQ(wt[s][j], c.wt[s][j]) << "weight " << s << " variant " << j;
}

INSTANTIATE_TEST_SUITE_P(Files, Weights, testing::ValuesIn(weight_cases), CaseName());

// Genes are read in any order from the same open file.
TEST(Weights, GenesInAnyOrder)
{
    ScratchDir dir("weights");
    dir.write("w.txt", "A v1 1\nB v1 2 3\nA v1 9\nC v1 4\n");
    WeightIndex index;
    open_weight_file(dir.file("w.txt"), index);
    DMat wt;
    long missing;
    const std::vector<std::pair<const char *, std::vector<double>>> order = {
        {"C", {4}}, {"A", {1}}, {"B", {2, 3}}, {"A", {1}}};
    for (const auto &[gene, w] : order) {
        ASSERT_EQ(read_gene_weights(index, gene, {"v1"}, wt, missing), static_cast<int>(w.size())) << gene;
        for (size_t s = 0; s < w.size(); s++) EXPECT_EQ(wt[s][0], w[s]) << gene;
    }
}

struct BadWeights {
    const char *name;
    std::string text;  // empty: the file does not exist
    const char *message;
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const BadWeights &c, std::ostream *os) { *os << c.name; }

const char *count_message = "fail\nError: The number of weights can not be different between SNPs within one gene.\n";

const BadWeights bad_weights[] = {
    {"missing_file", "", "fail\nError: Cannot open weight file '@'.\n"},
    {"more_on_later_line", "G v1 1 2\nG v2 1 2 3\n", count_message},
    {"fewer_on_later_line", "X v1 1\nG v1 1 2\nG v9 1\nG v2 1\n", count_message},
    {"none_on_first_line", "G v1\nG v2 1\n", "Error: weight file '@' line 1: no weights for variant 'v1'.\n"},
    {"too_many", "G v1" + weights(102) + "\n", "Error: weight file '@' line 1: 102 weights, at most 101 are allowed.\n"},
    {"blank_after_last", "G v1 1 2 \n", "Error: weight file '@' line 1: blanks after the last weight.\n"},
    {"tab_after_last", "G v1 1 2\nG v2 1 2\t\n", "Error: weight file '@' line 2: blanks after the last weight.\n"},
    {"not_a_number", "G v1 1 2\nG v2 1 NA\n", "Error: weight file '@' line 2, field 4: 'NA' is not a number.\n"},
    {"no_variant", "G v1 1\nG\n", "Error: weight file '@' line 2: no variant name after the gene name.\n"},
    {"cr_line_ends", "G v1 1\rG v2 2\r", "Error: weight file '@' line 1: the file has CR line ends; lines must end in LF or CR LF.\n"},
};

// Every line is checked when the file is opened, before any gene asks for its weights: a bad
// line of a gene met late in the run, or of a variant no gene selects, stops the run at once.
const BadWeights bad_at_open[] = {
    {"directory", "", "fail\nError: Cannot open weight file '@'.\n"},
    {"late_gene_bad_weight", "A v1 1\nB v1 2\nZZ v1 1\nZZ v2 x\n", "Error: weight file '@' line 4, field 3: 'x' is not a number.\n"},
    {"unselected_variant_no_weights", "G v1 1\nG v9\n", "Error: weight file '@' line 2: no weights for variant 'v9'.\n"},
    {"later_block_too_many", "G v1 1\nH v1 1\nG v2" + weights(102) + "\n", "Error: weight file '@' line 3: 102 weights, at most 101 are allowed.\n"},
    {"blank_after_last_of_other_gene", "G v1 1\nH v1 2 \n", "Error: weight file '@' line 2: blanks after the last weight.\n"},
    {"no_variant_name", "G v1 1\nH\n", "Error: weight file '@' line 2: no variant name after the gene name.\n"},
};

class WeightOpen : public testing::TestWithParam<BadWeights> {};

TEST_P(WeightOpen, StopsBeforeAnyGene)
{
    const BadWeights &c = GetParam();
    ScratchDir dir("weightopen");
    std::string path = dir.path(); // the folder itself, unless the case has a text
    if (!c.text.empty()) {
        dir.write("w.txt", c.text);
        path = dir.file("w.txt");
    }
    Captured r = capture_run([&] {
        WeightIndex index;
        open_weight_file(path, index);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.out, with_path(c.message, path));
}

INSTANTIATE_TEST_SUITE_P(Files, WeightOpen, testing::ValuesIn(bad_at_open), CaseName());

class WeightError : public testing::TestWithParam<BadWeights> {};

TEST_P(WeightError, StopsWithOneMessage)
{
    const BadWeights &c = GetParam();
    ScratchDir dir("badweights");
    if (!c.text.empty()) dir.write("w.txt", c.text);
    const std::string path = dir.file("w.txt");
    Captured r = capture_run([&] {
        WeightIndex index;
        open_weight_file(path, index);
        DMat wt;
        long missing;
        read_gene_weights(index, "G", {"v1", "v2"}, wt, missing);
    });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.out, with_path(c.message, path));
}

INSTANTIATE_TEST_SUITE_P(Files, WeightError, testing::ValuesIn(bad_weights), CaseName());

} // namespace
