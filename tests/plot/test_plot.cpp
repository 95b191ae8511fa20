// kovra-plot on the result files of the shipped example: a PNG per p-value column, and
// inflation factors that match a computation of their own with GSL.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "support/cli.h"

namespace {

namespace fs = std::filesystem;

// Runs kovra-plot through the shell in dir. The pipe carries only standard output, so standard
// error goes to a file that is read once the program has ended.
CliResult run_plot(const std::string &args, const std::string &dir)
{
    // args is passed unquoted on purpose of the call below, where "rare.out com.out" must split
    // into two file names; dir is quoted, so it may not contain a single quote.
    const std::string cmd = "cd '" + dir + "' && '" KOVRA_PLOT "' " + args + " 2>.plot_err";
    CliResult r;
    FILE *p = popen(cmd.c_str(), "r");
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // Waits for the program to end, so .plot_err is complete when it is read next.
    const int st = pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.err = read_file(dir + "/.plot_err");
    return r;
}

// A separator at the end adds no empty field, so text ending in a newline gives exactly its lines;
// the count of output lines below relies on this. Empty fields in the middle are kept.
std::vector<std::string> split(const std::string &line, char sep)
{
    std::vector<std::string> out;
    std::stringstream ss(line);
    for (std::string f; std::getline(ss, f, sep);) out.push_back(f);
    return out;
}

// Median chi-square (one degree) of the column's p-values over the distribution's median.
double lambda_of(const std::string &path, const std::string &column)
{
    std::stringstream ss(read_file(path));
    std::string line;
    std::getline(ss, line);
    const auto header = split(line, '\t');
    // For a column that is not there this is the header's length, and f.at below then throws on a
    // row of that length instead of reading past its end.
    const size_t at = std::find(header.begin(), header.end(), column) - header.begin();
    std::vector<double> chi;
    while (std::getline(ss, line)) {
        const auto f = split(line, '\t');
        // Turns a p-value into the chi-square value with that upper tail: 0.05 gives about 3.84
        // and 1 gives 0. Rows with NA have no test and do not count towards the median.
        if (f.at(at) != "NA") chi.push_back(gsl_cdf_chisq_Qinv(std::stod(f[at]), 1));
    }
    std::sort(chi.begin(), chi.end());
    const size_t n = chi.size();
    // With an even count the two middle values are averaged: for n = 4 these are chi[1] and
    // chi[2].
    const double median = n % 2 ? chi[n / 2] : (chi[n / 2 - 1] + chi[n / 2]) / 2;
    // The divisor is about 0.455, so p-values spread evenly over 0 to 1 give a ratio near 1.
    return median / gsl_cdf_chisq_Pinv(0.5, 1);
}

TEST(Plot, QQPlotsAndInflationOfTheExample)
{
    ScratchDir dir("plot");
    const fs::path examples = fs::path(KOVRA_TEST_DATA) / "../../examples";
    for (const char *f : {"pheno.txt", "geno.txt", "mapping.txt", "wfile.txt"})
        fs::create_symlink(examples / f, dir.file(f));
    // The run writes rare.out and com.out into the scratch folder, where the plot then reads them;
    // the genotype, phenotype and mapping files are found by their default names through the
    // links.
    ASSERT_EQ(run_cli({"-wfile", "wfile.txt", "-com", "0.05"}, dir.path()).status, 0);

    const CliResult r = run_plot("rare.out com.out", dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected rows in output order, one per p-value column over both files; the line count
    // below adds one for the header.
    const std::vector<std::string> tests = {"T1_P", "T5_P", "MB_P", "VT_P", "SKAT_P", "MAX_P", "P-value"};
    auto lines = split(r.out, '\n');
    ASSERT_EQ(lines.size(), tests.size() + 1) << r.out;
    EXPECT_EQ(lines[0], "FILE\tTEST\tN\tLAMBDA\tPLOT");
    for (size_t i = 0; i < tests.size(); i++) {
        const auto f = split(lines[i + 1], '\t');
        ASSERT_EQ(f.size(), 5u) << lines[i + 1];
        EXPECT_EQ(f[1], tests[i]);
        EXPECT_NEAR(std::stod(f[3]), lambda_of(dir.file(f[0]), f[1]), 6e-5) << f[1];
        EXPECT_EQ(f[4], f[0] + "." + f[1] + ".qq.png");
        // The eight bytes that start every PNG file, enough to show that an image was written and
        // not an empty or text file.
        EXPECT_EQ(read_file(dir.file(f[4])).substr(0, 8), "\x89PNG\r\n\x1a\n") << f[4];
    }
}

TEST(Plot, UnreadableOrForeignFileStopsWithOneLine)
{
    ScratchDir dir("plot_bad");
    dir.write("no_p.txt", "GENE_ID\tT1_U\nG1\t0.5\n");
    dir.write("bad_p.txt", "GENE_ID\tT1_P\nG1\t1.5\n");
    const std::map<std::string, std::string> cases = {
        {"absent.out", "Error: Cannot read 'absent.out'.\n"},
        {"no_p.txt", "Error: 'no_p.txt' has no p-value column\n"},
        {"bad_p.txt", "Error: 'bad_p.txt' line 2: T1_P '1.5' is not a p-value\n"},
    };
    for (const auto &[file, message] : cases) {
        const CliResult r = run_plot(file, dir.path());
        EXPECT_EQ(r.status, 1) << file;
        EXPECT_EQ(r.err, message);
        // Not even the table header may be printed before the input has been checked.
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
