// -spa through the program on a case-control set with 2% cases: the saddlepoint p-value of a
// variant with 13 minor alleles against its reference, the gene tests of a gene holding that
// variant alone (each of them is then the variant's own test), the combined and maximum tests,
// what -spa leaves alone, the refusal for a quantitative trait, and threads.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli.h"
#include "support/table.h"

namespace {

const std::string DATA = std::string(KOVRA_TEST_DATA) + "/data/";

std::vector<std::string> anchor_args(std::vector<std::string> extra)
{
    std::vector<std::string> a = {"-pfile", DATA + "anchor_pheno.txt", "-gfile", DATA + "anchor_geno.txt", "-mfile",
                                  DATA + "anchor_mapping.txt", "-com", "0"};
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// The row whose first field is `id`, and the header.
std::vector<std::string> row_of(const std::string &text, const std::string &id)
{
    for (const std::vector<std::string> &r : table_of(text))
        if (r[0] == id) return r;
    ADD_FAILURE() << id << " has no row";
    return {};
}

size_t column(const std::string &text, const std::string &name)
{
    const std::vector<std::string> head = table_of(text).at(0);
    for (size_t c = 0; c < head.size(); c++)
        if (head[c] == name) return c;
    ADD_FAILURE() << "no column " << name;
    return 0;
}

constexpr double V163_SPA = 2.66418e-05;

TEST(SpaRuns, CaseControlSetAgainstReference)
{
    ScratchDir dir("spa_anchor");
    ASSERT_EQ(run_cli(anchor_args({"-ofileC", "normal.com", "-ofile", "normal.rare", "-snplog", "normal.skat", "-vtlog", "normal.vt"}),
                      dir.path())
                  .status,
              0);
    const CliResult spa = run_cli(anchor_args({"-spa"}), dir.path());
    ASSERT_EQ(spa.status, 0) << spa.out;
    EXPECT_NE(spa.out.find("-- Saddlepoint p-values for the score tests (-spa)."), std::string::npos);

    const std::string com = dir.read("com.out"), normal_com = dir.read("normal.com");
    EXPECT_NEAR(std::stod(row_of(com, "V163")[1]) / V163_SPA, 1.0, 1e-4);
    EXPECT_NEAR(std::stod(row_of(normal_com, "V163")[1]), 2.562e-13, 1e-16);
    // Only the p-value changes, and only beyond |Z| = 2.
    const auto rows = table_of(com), normal_rows = table_of(normal_com);
    ASSERT_EQ(rows.size(), normal_rows.size());
    for (size_t r = 1; r < rows.size(); r++) {
        EXPECT_EQ(std::vector<std::string>(rows[r].begin() + 2, rows[r].end()),
                  std::vector<std::string>(normal_rows[r].begin() + 2, normal_rows[r].end()));
        if (std::fabs(std::stod(rows[r][4])) <= 2) {
            EXPECT_EQ(rows[r][1], normal_rows[r][1]) << rows[r][0];
        }
    }

    // Gene ONE holds V163 alone: every burden is that variant, scaled, and the calibrated
    // variance of SKAT and VT gives back its p-value (their integrators' accuracy aside).
    const std::string rare = dir.read("rare.out"), normal_rare = dir.read("normal.rare");
    const std::vector<std::string> one = row_of(rare, "ONE");
    for (const char *test : {"T1_P", "T5_P", "MB_P"}) {
        EXPECT_NEAR(std::stod(one[column(rare, test)]) / V163_SPA, 1.0, 1e-4) << test;
    }
    EXPECT_NEAR(std::stod(one[column(rare, "SKAT_P")]) / V163_SPA, 1.0, 1e-3);
    EXPECT_NEAR(std::stod(one[column(rare, "VT_P")]) / V163_SPA, 1.0, 1e-3);

    // In G11 the statistics and the score logs stay; SKAT and VT are never made more
    // significant by the calibration.
    const std::vector<std::string> g11 = row_of(rare, "G11"), normal_g11 = row_of(normal_rare, "G11");
    const std::vector<std::string> header = table_of(rare).at(0);
    for (size_t c = 0; c < g11.size(); c++) {
        const std::string &name = header.at(c);
        if (name == "T1_P" || name == "T5_P" || name == "MB_P" || name == "VT_P" || name == "SKAT_P") continue;
        EXPECT_EQ(g11[c], normal_g11[c]) << name;
    }
    for (const char *test : {"SKAT_P", "VT_P"}) {
        EXPECT_GT(std::stod(g11[column(rare, test)]), std::stod(normal_g11[column(rare, test)])) << test;
    }
    EXPECT_GT(std::stod(g11[column(rare, "T1_P")]), 1e3 * std::stod(normal_g11[column(rare, "T1_P")]));
    EXPECT_EQ(dir.read("skat.log"), dir.read("normal.skat"));
    EXPECT_EQ(dir.read("vt.log"), dir.read("normal.vt"));

    // Threads share the variants and genes without changing a byte.
    ASSERT_EQ(run_cli(anchor_args({"-spa", "-threads", "3", "-ofileC", "t.com", "-ofile", "t.rare"}), dir.path()).status,
              0);
    EXPECT_EQ(dir.read("t.com"), com);
    EXPECT_EQ(dir.read("t.rare"), rare);
}

// The last field of each line of a score log dropped: the SNP log's p-value under -omnibus.
std::string without_last_fields(const std::string &log)
{
    std::string out;
    for (const std::vector<std::string> &r : table_of(log)) {
        for (size_t c = 0; c + 1 < r.size(); c++) out += r[c] + "\t";
        out += "\n";
    }
    return out;
}

// SKAT-O and the maximum test take the widened variances, and ACAT-V each variant's saddlepoint
// p-value: for ONE, which holds V163 alone, each gives back V163's p-value; in G11, whose
// scores are far from normal, each is far less significant than without -spa.
TEST(SpaRuns, CombinedAndMaximumTestsTakeSaddlepoint)
{
    ScratchDir dir("spa_combined");
    const std::vector<std::string> extra = {"-omnibus", "-wfile", DATA + "anchor_wfile.txt"};
    std::vector<std::string> plain = extra, spa = extra;
    plain.insert(plain.end(), {"-ofile", "normal.rare", "-snplog", "normal.skat", "-multilog", "normal.multi"});
    spa.push_back("-spa");
    ASSERT_EQ(run_cli(anchor_args(plain), dir.path()).status, 0);
    const CliResult r = run_cli(anchor_args(spa), dir.path());
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string rare = dir.read("rare.out"), normal_rare = dir.read("normal.rare");
    const std::vector<std::string> one = row_of(rare, "ONE"), g11 = row_of(rare, "G11"),
                                   normal_g11 = row_of(normal_rare, "G11");
    EXPECT_NEAR(std::stod(one[column(rare, "ACATV_P")]) / V163_SPA, 1.0, 1e-4);
    for (const char *test : {"SKATO_P", "MAX_P", "OMNI_P"}) {
        EXPECT_NEAR(std::stod(one[column(rare, test)]) / V163_SPA, 1.0, 1e-3) << test;
    }
    for (const char *test : {"SKATO_P", "ACATV_P", "MAX_P", "OMNI_P"}) {
        EXPECT_GT(std::stod(g11[column(rare, test)]), 10 * std::stod(normal_g11[column(rare, test)])) << test;
    }

    // The logs keep the estimated scores and covariances; the SNP log's p-value is the one
    // ACAT-V combined.
    const std::string skat = dir.read("skat.log");
    EXPECT_EQ(without_last_fields(skat), without_last_fields(dir.read("normal.skat")));
    for (const std::vector<std::string> &line : table_of(skat))
        if (line.at(1) == "V163") {
            EXPECT_NEAR(std::stod(line.back()) / V163_SPA, 1.0, 1e-4) << line[0];
        }
    EXPECT_EQ(dir.read("multi.log"), dir.read("normal.multi"));
}

TEST(SpaRuns, RefusedForQuantitativeTrait)
{
    ScratchDir dir("spa_quantitative");
    dir.write("p.txt", "a\t1.5\nb\t0.2\nc\t2.25\nd\t0.7\n");
    dir.write("g.txt", "v1\t0\t1\t2\t0\n");
    const CliResult r = run_cli({"-pfile", "p.txt", "-gfile", "g.txt", "-com", "0.01", "-noRare", "-spa"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nError: -spa needs a binary trait; the trait of 'p.txt' is quantitative.\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("Error: -spa needs a binary trait"), std::string::npos) << r.err;
    EXPECT_FALSE(dir.exists("com.out"));
}

} // namespace
