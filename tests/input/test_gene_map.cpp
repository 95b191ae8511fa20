// Mapping file: the three forms, the byte-wise stable sort, gene runs, and bad files.
#include <gtest/gtest.h>

#include <ostream>
#include <optional>

#include "input/gene_map.h"
#include "input/input_files.h"
#include "support/capture.h"
#include "support/case_name.h"
#include "support/cli.h"

namespace {

struct MapCase {
    const char *name;
    const char *text;
    const char *rows;  // sorted rows as "gene snp [maf] [flag]" joined by ';'
    long genes;
    int maf_flag, EXT_THRESH;
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const MapCase &c, std::ostream *os) { *os << c.name; }

const MapCase map_cases[] = {
    // A gene's rows may lie anywhere; they keep their file order within the gene.
    {"two_columns", "B\trs1\nA\trs2\nB\trs3\nA\trs4\n", "A rs2;A rs4;B rs1;B rs3", 2, 1, 0},
    // Byte order: digits before upper case before lower case before bytes above 127.
    {"byte_order", "gene1\tv1\nGENE2\tv2\n\xC3\x84gene\tv3\nGENE10\tv4\nGene1\tv5\nGENE2\tv6\n",
     "GENE10 v4;GENE2 v2;GENE2 v6;Gene1 v5;gene1 v1;\xC3\x84gene v3", 5, 1, 0},
    {"single_line", "G\trs9", "G rs9", 1, 1, 0},
    // More rows than an insertion sort handles alone, interleaved, with a variant listed twice
    // in gene A: only a stable sort keeps each gene's rows, and so its last MAF, in file order.
    {"stable_many_rows",
     "C\tv1\t0.01\nA\tv1\t0.02\nB\tv1\t0.03\nC\tv2\t0.04\nA\tv2\t0.05\nB\tv2\t0.06\nC\tv3\t0.07\n"
     "A\tv3\t0.08\nB\tv3\t0.09\nC\tv4\t0.1\nA\tv4\t0.11\nB\tv4\t0.12\nC\tv5\t0.13\nA\tv5\t0.14\n"
     "B\tv5\t0.15\nA\tv2\t0.5\nC\tv6\t0.16\nA\tv6\t0.17\nB\tv6\t0.18\nC\tv7\t0.19\nA\tv7\t0.2\n"
     "B\tv7\t0.21\n",
     "A v1 0.02;A v2 0.05;A v3 0.08;A v4 0.11;A v5 0.14;A v2 0.5;A v6 0.17;A v7 0.2;B v1 0.03;B v2 0.06;"
     "B v3 0.09;B v4 0.12;B v5 0.15;B v6 0.18;B v7 0.21;C v1 0.01;C v2 0.04;C v3 0.07;C v4 0.1;C v5 0.13;"
     "C v6 0.16;C v7 0.19",
     3, 0, 0},
    // The optional columns move with their rows; CR LF ends and trailing blank lines are fine.
    {"three_columns", "B\trs1\t0.5\r\nA\trs2\t1e-3\r\nB\trs1\t0.25\r\n\n\n", "A rs2 0.001;B rs1 0.5;B rs1 0.25", 2, 0, 0},
    {"four_columns", "Z\trs1\t0.01\t1\nY\trs2\t0.02\t0\nZ\trs3\t0.03\t0\n",
     "Y rs2 0.02 0;Z rs1 0.01 1;Z rs3 0.03 0", 2, 0, 1},
};

std::string sorted_rows(const GeneMap &m)
{
    std::string s;
    char buf[64];
    for (long r = 0; r < m.NROW; r++) {
        if (r) s += ';';
        s += m.geneID[r] + " " + m.snpID[r];
        if (!m.maf_flag) std::snprintf(buf, sizeof buf, " %g", m.maf[r]), s += buf;
        if (m.EXT_THRESH) s += " " + std::to_string(m.thresh[r]);
    }
    return s;
}

class MapLoad : public testing::TestWithParam<MapCase> {};

TEST_P(MapLoad, SortsRowsAndFindsGenes)
{
    const MapCase &c = GetParam();
    ScratchDir dir("map");
    dir.write("m.txt", c.text);
    GeneMap m;
    testing::internal::CaptureStdout();
    load_mapping(dir.file("m.txt"), m);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\nGENE-SNP MAPFILE..........successful\n");

    EXPECT_EQ(sorted_rows(m), c.rows);
    EXPECT_EQ(m.N_GENE, c.genes);
    ASSERT_EQ(m.gene_start.size(), static_cast<size_t>(c.genes + 1));
    EXPECT_EQ(m.gene_start.back(), m.NROW);
    for (long g = 0; g < m.N_GENE; g++) {
        // Each gene is a maximal run of equal names.
        for (long r = m.gene_start[g]; r < m.gene_start[g + 1]; r++) EXPECT_EQ(m.geneID[r], m.geneID[m.gene_start[g]]);
        if (g > 0) {
            EXPECT_NE(m.geneID[m.gene_start[g]], m.geneID[m.gene_start[g] - 1]);
        }
    }
    EXPECT_EQ(m.maf_flag, c.maf_flag);
    EXPECT_EQ(m.EXT_THRESH, c.EXT_THRESH);
}

INSTANTIATE_TEST_SUITE_P(Forms, MapLoad, testing::ValuesIn(map_cases), CaseName());

struct BadMap {
    const char *name;
    std::optional<std::string> text;  // none: the file does not exist
    const char *message;
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const BadMap &c, std::ostream *os) { *os << c.name; }

const BadMap bad_maps[] = {
    {"missing_file", std::nullopt, "fail\nError: Cannot open gene-SNP mapfile '@'.\n"},
    {"one_column", "G\nH\n",
     "fail\nError: Need at least two columns in mapping file: first column for geneID, second column for SNPID.\n"},
    {"empty", "", "fail\nError: mapping file '@' is empty.\n"},
    {"only_blank_lines", "\n \n", "fail\nError: mapping file '@' is empty.\n"},
    {"five_columns", "G\trs1\t0.1\t1\t7\n", "fail\nError: mapping file '@' line 1: expected at most 4 fields, found 5.\n"},
    {"differing_columns", "G\trs1\t0.1\nG\trs2\n",
     "fail\nError: mapping file '@' line 2: expected 3 fields, found 2.\n"},
    {"trailing_tab", "G\trs1\nG\trs2\t\n", "fail\nError: mapping file '@' line 2: trailing tab.\n"},
    {"blank_inside_name", "G\trs1\nG x\trs2\n",
     "fail\nError: mapping file '@' line 2, field 1: 'G x' is more than one word.\n"},
    {"blank_line_inside", "G\trs1\n\nG\trs2\n", "fail\nError: mapping file '@' line 2: empty line before more data.\n"},
    {"maf_not_number", "G\trs1\t0.1\nG\trs2\tNA\n", "fail\nError: mapping file '@' line 2, field 3: 'NA' is not a number.\n"},
    {"maf_with_suffix", "G\trs1\t0.1x\n", "fail\nError: mapping file '@' line 1, field 3: '0.1x' is not a number.\n"},
    {"flag_two", "G\trs1\t0.1\t1\nG\trs2\t0.1\t2\n",
     "fail\nError: mapping file '@' line 2, field 4: threshold flag '2' is not 0 or 1.\n"},
    {"long_name", "G\trs1\nG\t" + std::string(256, 'v') + "\n",
     "fail\nError: mapping file '@' line 2, field 2: variant name longer than 255 characters.\n"},
    {"flag_real", "G\trs1\t0.1\t1.0\n", "fail\nError: mapping file '@' line 1, field 4: threshold flag '1.0' is not 0 or 1.\n"},
};

class MapError : public testing::TestWithParam<BadMap> {};

TEST_P(MapError, StopsWithOneMessage)
{
    const BadMap &c = GetParam();
    ScratchDir dir("badmap");
    if (c.text) dir.write("m.txt", *c.text);
    const std::string path = dir.file("m.txt");
    GeneMap m;
    Captured r = capture_run([&] { load_mapping(path, m); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.out, with_path(std::string("\nGENE-SNP MAPFILE..........") + c.message, path));
}

INSTANTIATE_TEST_SUITE_P(Files, MapError, testing::ValuesIn(bad_maps), CaseName());

} // namespace
