// -lattice: the maximum tests of 20 or more statistics get their p-values; every other byte of
// a run stays as without the option.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/cli.h"
#include "support/simulated.h"
#include "support/table.h"

namespace fs = std::filesystem;

// Simulates one data set, runs the program on it twice, without and with -lattice, and compares
// what the two runs leave behind. Each run gets its own folder, so neither overwrites the files of
// the other. The logs must match as whole texts, while rare.out is split into fields so that a
// difference can be pinned to a gene and a column.
TEST(LatticeOption, FillsOnlyTheMaximumTestsBeyondNineteen)
{
    // 24 weight sets, so every gene with weights has more than 19 of them, and genes of up to 60
    // variants, some with more than 19 VT thresholds
    ScratchDir dir("lattice_option");
    SimConfig c;
    c.out_dir = dir.path() + "/data";
    fs::create_directories(c.out_dir);
    c.seed = 5, c.N = 1000, c.M = 900, c.G = 12, c.covariates = 1, c.causal = 2, c.weights = 24;
    simulate_quietly(c);
    const std::string d = c.out_dir + "/";
    const std::vector<std::string> files = {"-gfile", d + "geno.txt", "-pfile", d + "pheno.txt", "-mfile",
                                            d + "mapping.txt", "-wfile", d + "wfile.txt", "-MAC", "1"};
    fs::create_directories(dir.file("plain"));
    fs::create_directories(dir.file("lattice"));
    CliResult plain = run_cli(files, dir.file("plain"));
    std::vector<std::string> with = files;
    with.push_back("-lattice");
    CliResult lattice = run_cli(with, dir.file("lattice"));
    ASSERT_EQ(plain.status, 0) << plain.out;
    ASSERT_EQ(lattice.status, 0) << lattice.out;
    for (const char *log : {"vt.log", "skat.log", "multi.log"})
        EXPECT_EQ(dir.read(std::string("plain/") + log), dir.read(std::string("lattice/") + log)) << log;

    const auto a = table_of(dir.read("plain/rare.out")), b = table_of(dir.read("lattice/rare.out"));
    ASSERT_EQ(a.size(), b.size());
    const auto &h = a[0];
    const size_t vt = std::find(h.begin(), h.end(), "VT_P") - h.begin();
    const size_t max = std::find(h.begin(), h.end(), "MAX_P") - h.begin();
    // A column that is not found gets the index h.size(). For VT_P that shows up later: k never
    // reaches the index, so filled_vt stays 0.
    ASSERT_LT(max, h.size());
    int filled_vt = 0, filled_max = 0;
    for (size_t r = 1; r < a.size(); r++)
        for (size_t k = 0; k < h.size(); k++) {
            // Only a change from NA to something else is let through. A number in the plain run
            // must come back as the same text, and NA in both runs passes the comparison below.
            if ((k == vt || k == max) && a[r][k] == "NA" && b[r][k] != "NA") {
                const double p = std::stod(b[r][k]);
                // Written as a positive range check so that a NaN, which std::stod accepts, fails
                // as well.
                EXPECT_TRUE(p >= 0 && p <= 1) << a[r][0] << " " << h[k] << " " << b[r][k];
                (k == vt ? filled_vt : filled_max)++;
                continue;
            }
            EXPECT_EQ(a[r][k], b[r][k]) << a[r][0] << " " << h[k];
        }
    // Without these two counts a run in which the option did nothing would pass.
    EXPECT_GT(filled_vt, 0);
    EXPECT_GT(filled_max, 0);
    EXPECT_NE(lattice.out.find("-- VT and maximum-test p-values of 20 or more statistics by lattice rules."),
              std::string::npos);
}
