// SKAT p-values of a published example data set (data/README.md), from whole runs.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/cli.h"
#include "support/table.h"

namespace {

const std::string DATA = std::string(KOVRA_TEST_DATA) + "/data/";

// The mapping file with a MAF column equal to each variant's coded-allele frequency and no
// VT threshold flag: the same SKAT input as the 2-column map, without the VT test, whose
// 19-dimensional p-value would take minutes here.
std::string mapping_without_vt()
{
    std::istringstream geno(read_file(DATA + "geno.txt")), map(read_file(DATA + "mapping.txt"));
    std::string line, out;
    std::vector<std::pair<std::string, double>> maf;
    while (std::getline(geno, line)) {
        std::istringstream words(line);
        std::string name, w;
        words >> name;
        double sum = 0, n = 0;
        while (words >> w) sum += std::atof(w.c_str()), n++;
        maf.emplace_back(name, sum / (2 * n));
    }
    while (std::getline(map, line)) {
        std::istringstream words(line);
        std::string gene, snp;
        words >> gene >> snp;
        for (const auto &[name, m] : maf) {
            if (name != snp) continue;
            char buf[64];
            std::snprintf(buf, sizeof buf, "\t%.17g\t0\n", m);
            out += gene + "\t" + snp + buf;
        }
    }
    return out;
}

TEST(PublishedExample, SkatPvalues)
{
    ScratchDir dir("published_example");
    dir.write("mapping.txt", mapping_without_vt());
    const struct {
        const char *pheno;
        double printed;  // the published value at four digits; the last may differ by one
    } traits[] = {{"pheno_c.txt", 2.8771e-03}, {"pheno_b.txt", 1.4020e-01}};
    for (const auto &t : traits) {
        SCOPED_TRACE(t.pheno);
        const CliResult run = run_cli({"-pfile", DATA + t.pheno, "-gfile", DATA + "geno.txt", "-mfile", "mapping.txt",
                                       "-MAF", "1", "-MAC", "1"},
                                      dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
        EXPECT_EQ(table_of(dir.read("skat.log")).size(), 67u);
        const auto rare = table_of(dir.read("rare.out"));
        ASSERT_EQ(rare.size(), 2u);
        size_t col = 0;
        while (col < rare[0].size() && rare[0][col] != "SKAT_P") col++;
        ASSERT_LT(col, rare[1].size());
        const std::string &p = rare[1][col];
        EXPECT_NEAR(std::strtod(p.c_str(), nullptr), t.printed, 1.01 * std::pow(10.0, std::floor(std::log10(t.printed)) - 4))
            << p;
    }
}

} // namespace
