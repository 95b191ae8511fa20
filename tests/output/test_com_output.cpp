// The single-variant result file: header, rows with the NA rule, and creation errors.
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "output/com_output.h"
#include "output/gene_report.h"
#include "support/cli.h"

namespace {

// One row appended the way the single-variant stage writes its rows: through the report of
// its variant.
void append_com_row(const std::string &path, const std::string &snpID, const ComResult &r)
{
    GeneReport rep;
    rep.append(path, com_row(snpID, r, 0), COM_OUTPUT_CANNOT);
    rep.flush();
}

TEST(ComOutput, HeaderWithAndWithoutResampling)
{
    EXPECT_EQ(com_header(0), "SNP_ID\tP-value\tU\tV\tZ\n");
    EXPECT_EQ(com_header(1), "SNP_ID\tP-value\tP-value_R\tU\tV\tZ\n");
}

TEST(ComOutput, Rows)
{
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    struct Case {
        ComResult r;
        int perm;
        const char *expect;
    } cases[] = {
        {{0.04996, 0.0012, -12.3456789012, 1234.5678901234, -1.95996}, 0,
         "rs1\t4.9960E-02\t-1.234567890E+01\t1.234567890E+03\t-1.9600E+00\n"},
        {{0.04996, 0.0012, -12.3456789012, 1234.5678901234, -1.95996}, 1,
         "rs1\t4.9960E-02\t1.2000E-03\t-1.234567890E+01\t1.234567890E+03\t-1.9600E+00\n"},
        // A p-value of exactly 1 is a number; tiny and huge values keep their exponents.
        {{1.0, 1.0, -0.0, 2e-300, 0.0}, 0, "rs1\t1.0000E+00\t-0.000000000E+00\t2.000000000E-300\t0.0000E+00\n"},
        {{1e-320, 0.5, 1e300, 1e-5, 38.5}, 0, "rs1\t9.9999E-321\t1.000000000E+300\t1.000000000E-05\t3.8500E+01\n"},
        // Not computed (99.0 or NaN): the whole row is NA whatever the other values are.
        {{99.0, 0.5, 0.0, 0.0, nan}, 0, "rs1\tNA\tNA\tNA\tNA\n"},
        {{99.0, 0.5, 1.0, 2.0, inf}, 1, "rs1\tNA\tNA\tNA\tNA\tNA\n"},
        {{nan, 0.5, 1.0, 2.0, 3.0}, 0, "rs1\tNA\tNA\tNA\tNA\n"},
        {{1.0000001, 0.5, 1.0, 2.0, 3.0}, 1, "rs1\tNA\tNA\tNA\tNA\tNA\n"},
    };
    for (const Case &c : cases) EXPECT_EQ(com_row("rs1", c.r, c.perm), c.expect);
}

TEST(ComOutput, CreatesFromEmptyAndAppends)
{
    ScratchDir dir("com");
    dir.write("c.out", "old contents\n");
    create_com_output(dir.file("c.out"), 0);
    append_com_row(dir.file("c.out"), "a", ComResult{0.5, 99.0, 1, 2, 3});
    append_com_row(dir.file("c.out"), "b", ComResult{});
    EXPECT_FALSE(dir.exists("c.out"));  // the old file is gone, the new one not done
    finish_com_output(dir.file("c.out"));
    EXPECT_EQ(dir.read("c.out"), "SNP_ID\tP-value\tU\tV\tZ\n"
                                 "a\t5.0000E-01\t1.000000000E+00\t2.000000000E+00\t3.0000E+00\n"
                                 "b\tNA\tNA\tNA\tNA\n");
}

TEST(ComOutput, FileThatCannotBeWrittenStopsTheRun)
{
    ScratchDir dir("com-err");
    const std::string missing = dir.file("no/such/folder/c.out");
    Captured c = capture_run([&] { create_com_output(missing, 0); });
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.out, "Error: Cannot create output file '" + missing + "'.\n");

    // Appending fails too when the name is taken by a folder.
    std::filesystem::create_directory(dir.file("taken"));
    c = capture_run([&] { append_com_row(dir.file("taken"), "a", ComResult{}); });
    EXPECT_TRUE(c.stopped);
    EXPECT_EQ(c.out, "Error: Cannot create output file '" + dir.file("taken") + "'.\n");
}

} // namespace
