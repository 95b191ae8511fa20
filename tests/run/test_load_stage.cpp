// The loading stage through the program: progress lines, data summary, stops on bad input.
#include <gtest/gtest.h>

#include "run/data_summary.h"
#include "support/cli.h"

namespace {

TEST(DataSummary, GeneLineOnlyWhenTheMapWasRead)
{
    EXPECT_EQ(format_data_summary(-1, 7, 4, 1), "\nDATA SUMMARY:\n#SNP_ALL = 7\n#SUBJECTS = 4\n#COVARIATES = 0\n");
    EXPECT_EQ(format_data_summary(3, 7, 4, 3),
              "\nDATA SUMMARY:\n#GENE = 3\n#SNP_ALL = 7\n#SUBJECTS = 4\n#COVARIATES = 2\n");
}

const char *const loading = "\n*----------------- Loading data...-----------------*\n";

TEST(LoadStage, LoadsBothFilesAndSummarizes)
{
    ScratchDir dir("load");
    dir.write("pheno.txt", "s1\t0.5\t1\t30\ns2\t1.5\t0\t41\ns3\t2.5\t1\t52\ns4\t0.7\t0\t38\n");
    dir.write("geno.txt", "rs1\t0\t1\tNA\t2\nrs2\t2\t2\t1\t0\n");
    CliResult r = run_cli({"-noRare"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(std::string(loading) +
                         "\nPHENOTYPE..........successful\nIs the phenotype binary? NO\n"
                         "\nGENOTYPE..........successful\n"
                         "\nDATA SUMMARY:\n#SNP_ALL = 2\n#SUBJECTS = 4\n#COVARIATES = 2\n"),
              std::string::npos)
        << r.out;
}

// With the gene-level stage on, the mapping file follows the genotype file and the summary counts genes.
TEST(LoadStage, MappingFileAfterTheGenotypes)
{
    ScratchDir dir("loadmap");
    dir.write("pheno.txt", "s1\t0.5\ns2\t1.5\ns3\t2.5\n");
    dir.write("geno.txt", "rs1\t0\t1\tNA\nrs2\t2\t2\t1\n");
    dir.write("mapping.txt", "GENE2\trs1\nGENE10\trs2\nGENE2\trs2\n");
    CliResult r = run_cli({}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\nGENOTYPE..........successful\n"
                         "\nGENE-SNP MAPFILE..........successful\n"
                         "\nDATA SUMMARY:\n#GENE = 2\n#SNP_ALL = 2\n#SUBJECTS = 3\n#COVARIATES = 0\n"),
              std::string::npos)
        << r.out;
}

TEST(LoadStage, SubjectMismatchStopsTheRun)
{
    ScratchDir dir("mismatch");
    dir.write("p.txt", "s1\t0\ns2\t1\n");
    dir.write("g.txt", "rs1\t0\t1\t2\n");
    CliResult r = run_cli({"-noRare", "-pfile", "p.txt", "-gfile", "g.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string tail = std::string(loading) +
                             "\nPHENOTYPE..........successful\nIs the phenotype binary? YES\n"
                             "\nGENOTYPE..........fail\nError: subject number not match in genofile and phenofile.\n"
                             "\nKOVRA was stopped due to error(s) listed above.\n\n";
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

} // namespace
