// The gene loop through the program: genes without selected variants pass silently, and a
// weighted gene lacking a weight line for a selected variant is warned about.
#include <gtest/gtest.h>

#include "support/cli.h"

namespace {

size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

TEST(GeneStage, MissingWeightLineSkipsTheCustomizedTest)
{
    ScratchDir dir("genestage");
    dir.write("pheno.txt", "s1\t0.5\ns2\t1.5\ns3\t2.5\ns4\t0.1\ns5\t3.0\n");
    dir.write("geno.txt", "rs1\t0\t1\t0\t0\t0\nrs2\t0\t0\t1\t0\t0\nrs3\t1\t0\t0\t0\t0\n");
    // Gene B maps only a variant the genotype file lacks; gene C has every weight line.
    dir.write("mapping.txt", "A\trs1\nB\tabsent\nA\trs2\nC\trs3\n");
    dir.write("w.txt", "A rs1 0.5 1\nA rs9 1 1\nC rs3 0.2 0.3\n");
    CliResult r = run_cli({"-wfile", "w.txt", "-msglog", "msg.log", "-MAF", "0.2"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string warning =
        "GENE A Warning: No weight for variant rs2 in the weight file, so the customized weight test is not "
        "conducted.\n";
    EXPECT_EQ(count_of(r.out, warning), 1u) << r.out;
    EXPECT_EQ(count_of(dir.read("msg.log"), warning), 1u);
    EXPECT_EQ(count_of(r.out, "GENE B"), 0u) << r.out;
    // Gene C's variant lies above 5%: only its zero-variance T1 and T5 are warned about.
    EXPECT_EQ(count_of(r.out, "GENE C Warning: No weight"), 0u) << r.out;
}

// Under the recessive model a dosage beside a missing genotype has no imputation rule: the
// kernel's message stands, and the line after it names the gene and the subject.
TEST(GeneStage, RecessiveDosageNamesGeneAndSubject)
{
    ScratchDir dir("recessive");
    dir.write("pheno.txt", "s1\t0.5\ns2\t1.5\ns3\t2.5\ns4\t0.1\ns5\t3.0\n");
    dir.write("geno.txt", "rs1\t0\t0.8\t1\t0\t0\nrs2\t1\tNA\t0\t0\t0\n");
    dir.write("mapping.txt", "G\trs1\t0.001\nG\trs2\t0.001\n");
    CliResult r = run_cli({"-recessive"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string tail = "Only type=0 or 1 is acceptable\nGENE G: subject 2 (line 2 of the phenotype file) has "
                             "0.8 counted alleles besides missing genotypes; the recessive model needs whole "
                             "genotypes.\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// A weight line of a later gene with the wrong count stops the run after the console lines
// of the genes before it, whatever the number of threads.
TEST(GeneStage, WeightCountErrorFollowsEarlierGenes)
{
    ScratchDir dir("weightcount");
    dir.write("pheno.txt", "s1\t0.5\ns2\t1.5\ns3\t2.5\ns4\t0.1\ns5\t3.0\n");
    dir.write("geno.txt", "rs1\t0\t1\t0\t0\t0\nrs2\t0\t0\t1\t0\t0\nrs3\t1\t0\t0\t0\t0\nrs4\t0\t0\t0\t1\t0\n");
    dir.write("mapping.txt", "A\trs1\nA\trs2\nB\trs3\nC\trs3\nC\trs4\n");
    dir.write("w.txt", "A rs1 0.5 1\nB rs9 1 1\nC rs3 0.2 0.3\nC rs4 0.2\n");
    const std::string error = "fail\nError: The number of weights can not be different between SNPs within one gene.\n";
    for (const char *threads : {"1", "2"}) {
        CliResult r = run_cli({"-wfile", "w.txt", "-MAF", "0.3", "-threads", threads}, dir.path());
        EXPECT_EQ(r.status, 1);
        const size_t at = r.out.find(error), last_b = r.out.rfind("GENE B Warning");
        ASSERT_NE(at, std::string::npos) << r.out;
        ASSERT_NE(last_b, std::string::npos) << r.out;
        EXPECT_LT(last_b, at) << r.out;
        EXPECT_EQ(r.out.substr(at), error + "\nKOVRA was stopped due to error(s) listed above.\n\n");
    }
}

} // namespace
