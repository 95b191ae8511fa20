// SKAT p-values of a published example data set (data/README.md), from whole runs.
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "omnibus/cauchy.h"
#include "support/cli.h"
#include "support/set_reference.h"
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

// The column of `name` in a table's header row.
size_t column(const std::vector<std::vector<std::string>> &t, const std::string &name)
{
    size_t col = 0;
    while (col < t[0].size() && t[0][col] != name) col++;
    return col;
}

// SKAT-O over the 67 variants of the quantitative trait with covariates: 0.003871 by the
// method's integral computed accurately. ACAT-V from the SNP score log's scores, whose
// variances carry the residual variance RSS / (n - p) as SKAT's do: 0.000773 (with the
// single-variant tests' RSS / n it would be 0.000763).
TEST(PublishedExample, SkatoAndAcatv)
{
    ScratchDir dir("published_example_omnibus");
    dir.write("mapping.txt", mapping_without_vt());
    const CliResult run = run_cli({"-pfile", DATA + "pheno_c.txt", "-gfile", DATA + "geno.txt", "-mfile",
                                   "mapping.txt", "-MAF", "1", "-MAC", "1", "-omnibus"},
                                  dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    const auto rare = table_of(dir.read("rare.out"));
    ASSERT_EQ(rare.size(), 2u);
    const double skato = std::strtod(rare[1][column(rare, "SKATO_P")].c_str(), nullptr);
    EXPECT_NEAR(skato, 0.003871, 0.002 * 0.003871);
    const double printed_acatv = std::strtod(rare[1][column(rare, "ACATV_P")].c_str(), nullptr);

    // The kernel on the logged scores, covariances and frequencies gives the anchor to its
    // last digit, and the printed value to the printed digits.
    const auto log = table_of(dir.read("skat.log"));
    ASSERT_EQ(log.size(), 67u);
    const size_t K = log.size();
    std::vector<double> U(K), maf(K), wsq(K), psnp(K);
    RowTable V(K, K);
    for (size_t i = 0; i < K; i++) {
        maf[i] = std::strtod(log[i][2].c_str(), nullptr);
        U[i] = std::strtod(log[i][4].c_str(), nullptr);
        for (size_t j = 0; j <= i; j++) V.data[i][j] = V.data[j][i] = std::strtod(log[i][5 + j].c_str(), nullptr);
        wsq[i] = std::pow(25 * std::pow(1 - maf[i], 24), 2);
        ASSERT_EQ(log[i].size(), 6 + K);  // the variant's own p-value ends the line
    }
    const double acatv = acat_v(static_cast<int>(K), U.data(), V.get(), maf.data(), wsq.data(), psnp.data());
    EXPECT_NEAR(acatv, 0.000773, 0.5e-6);
    EXPECT_NEAR(printed_acatv, acatv, 0.5e-8);
    for (size_t i = 0; i < K; i++)
        if (log[i].back() != "NA") {
            EXPECT_NEAR(std::strtod(log[i].back().c_str(), nullptr), psnp[i], 5e-5 * psnp[i]);
        }
}

} // namespace
