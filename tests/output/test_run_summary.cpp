// What a completed run adds on standard error: the closing summary and, when asked for, the
// progress of each test stage. Standard output and the result files never change with them.
#include <gtest/gtest.h>

#include "support/cli.h"

namespace {

// Six subjects with a quantitative trait; rs1 and rs2 are rare under -MAF 0.2, rs3 is common.
void write_data(const ScratchDir &dir)
{
    dir.write("p.txt", "s1\t0.1\ns2\t1.2\ns3\t2.3\ns4\t0.4\ns5\t1.5\ns6\t2.6\n");
    dir.write("g.txt", "rs1\t0\t1\t0\t0\t0\t0\nrs2\t1\t0\t0\t1\t0\t0\nrs3\t0\t1\t2\t1\t2\t1\n");
    dir.write("m.txt", "GENE1\trs1\nGENE1\trs2\nGENE2\trs3\n");
    dir.write("absent.txt", "GENE1\trs7\nGENE2\trs8\n");
}

CliResult run_on_data(const ScratchDir &dir, std::vector<std::string> args)
{
    for (const char *a : {"-pfile", "p.txt", "-gfile", "g.txt"}) args.push_back(a);
    return run_cli(args, dir.path());
}

TEST(RunSummary, CountsAndTheWhyOfAnEmptyStage)
{
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    } cases[] = {
        {{"-mfile", "m.txt", "-MAF", "0.2", "-com", "0.3"},
         {"  Single variants: 1 tested.\n", "  Genes: 1 of 2 tested.\n",
          "  Genes skipped, no variant passing the MAF, call-rate and polymorphism filters: 1.\n"}},
        // A decimal comma reads as 0: no variant is rare.
        {{"-mfile", "m.txt", "-MAF", "0,2"},
         {"  Genes: none of 2 tested: no variant of the mapping file has a MAF of at most 0 (-MAF), the call rate 0 "
          "(-CR) and two genotypes.\n"}},
        {{"-mfile", "absent.txt"},
         {"  Genes: none of 2 tested: no variant of the mapping file was found in the genotype file.\n"}},
        {{"-mfile", "m.txt", "-MAF", "0.2", "-MAC", "100"},
         {"  Genes: none of 2 tested: every gene with selected variants has fewer than 100 minor alleles (-MAC) or all "
          "its variants above the MAF bound 0.2 (-MAF).\n"}},
        {{"-noRare", "-com", "0.9"}, {"  Single variants: none tested: no variant has a MAF above 0.9 (-com).\n"}},
        {{"-noRare", "-com", "0.3", "-CR", "1"}, {"  Single variants: 1 tested.\n"}},
    };
    for (const auto &c : cases) {
        ScratchDir dir("summary");
        write_data(dir);
        std::vector<std::string> args = c.args;
        args.push_back("-summary");
        const CliResult r = run_on_data(dir, args);
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err.rfind("\nSummary:\n", 0), 0u) << r.err;
        for (const auto &line : c.lines) EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
        EXPECT_EQ(r.err.find("Single variants") != std::string::npos,
                  std::find(c.args.begin(), c.args.end(), "-com") != c.args.end())
            << r.err;
    }
}

// -progress writes the lines of the loading pass and the stages, and the summary, even into
// a pipe; without it (or -summary) a pipe gets nothing at all. Standard output and the files
// are the same either way, resampled on two threads too.
TEST(RunSummary, ProgressOnlyWhenAskedAndNothingElseChanges)
{
    const std::vector<std::string> args = {"-mfile", "m.txt", "-MAF", "0.2", "-com", "0.3", "-resample", "1000",
                                           "-threads", "2"};
    ScratchDir plain("progress_plain"), shown("progress_shown");
    write_data(plain);
    write_data(shown);
    const CliResult a = run_on_data(plain, args);
    std::vector<std::string> with = args;
    with.push_back("-progress");
    const CliResult b = run_on_data(shown, with);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(b.status, 0);
    EXPECT_EQ(a.err, "");
    const std::string bytes = std::to_string(shown.read("g.txt").size()) + " B";
    for (const std::string &line : {"\nGenotype file: " + bytes + " of " + bytes + " (100%)",
                                    std::string("\nSingle-variant tests: 3 of 3 variants (100%)"),
                                    std::string("\nGene tests: 2 of 2 genes (100%)")})
        EXPECT_NE(("\n" + b.err).find(line), std::string::npos) << b.err;
    EXPECT_NE(b.err.find("\nSummary:"), std::string::npos) << b.err;
    EXPECT_EQ(mask_clock(b.out), mask_clock(a.out));
    for (const char *f : {"rare.out", "com.out", "vt.log", "skat.log"}) EXPECT_EQ(shown.read(f), plain.read(f)) << f;
    EXPECT_NE(plain.read("rare.out").find("T1_R"), std::string::npos);
}

} // namespace
