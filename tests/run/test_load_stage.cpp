// The loading stage through the program: progress lines, data summary, stops on bad input.
#include <gtest/gtest.h>

#include "output/data_summary.h"
#include "support/case_name.h"
#include "support/cli.h"

namespace {

// Checks the summary text by a direct call, then the loading stage by running the program on tiny
// files in a scratch folder and reading its console text. Runs that succeed are searched for the
// expected block, since other text may stand around it. Runs that must stop are compared at the
// very end of the output, so nothing may follow the stop message. The faults in the table share
// one parameterized test, which also checks that no result file is left.
TEST(DataSummary, GeneLineOnlyWhenTheMapWasRead)
{
    // A gene count of -1 drops the #GENE line. The last argument is one more than the covariates
    // printed: 1 gives 0, 3 gives 2.
    EXPECT_EQ(format_data_summary(-1, 7, 4, 1), "\nDATA SUMMARY:\n#SNP_ALL = 7\n#SUBJECTS = 4\n#COVARIATES = 0\n");
    EXPECT_EQ(format_data_summary(3, 7, 4, 3),
              "\nDATA SUMMARY:\n#GENE = 3\n#SNP_ALL = 7\n#SUBJECTS = 4\n#COVARIATES = 2\n");
}

const char *const loading = "\n*----------------- Loading data...-----------------*\n";

TEST(LoadStage, LoadsBothFilesAndSummarizes)
{
    ScratchDir dir("load");
    // Columns are subject, trait and two covariates. The trait has values other than 0 and 1,
    // hence the answer NO below.
    dir.write("pheno.txt", "s1\t0.5\t1\t30\ns2\t1.5\t0\t41\ns3\t2.5\t1\t52\ns4\t0.7\t0\t38\n");
    // One line per SNP with one genotype for each of the four subjects; NA takes up a subject's
    // place too.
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
    // GENE2 comes back after GENE10, so #GENE = 2 shows that distinct names are counted, not
    // lines. rs2 belongs to both genes but adds only one to #SNP_ALL.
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
    // Three genotypes against two subjects. The phenotype file itself is fine, so its success
    // lines still come before the failure.
    dir.write("g.txt", "rs1\t0\t1\t2\n");
    CliResult r = run_cli({"-noRare", "-pfile", "p.txt", "-gfile", "g.txt"}, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string tail = std::string(loading) +
                             "\nPHENOTYPE..........successful\nIs the phenotype binary? YES\n"
                             "\nGENOTYPE..........fail\nError: subject number not match in genofile and phenofile.\n"
                             "\nKOVRA was stopped due to error(s) listed above.\n\n";
    // Must stop the test here: with a shorter output the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// Input faults that used to surface late, or not at all, stop the loading stage before any
// result file is created.
struct LateFault {
    const char *name;
    // File name and content, written to the scratch folder before the run.
    std::vector<std::pair<const char *, std::string>> files;
    std::vector<std::string> args;
    std::string tail; // the end of the console text, before the stop message
};

// Sound inputs for three subjects, shared so that each row below brings in just its own fault.
// They have to be defined above the table, which copies them while it is being initialized.
const std::string pheno3 = "s1\t0.5\ns2\t1.5\ns3\t2.5\n";
const std::string geno3 = "rs1\t0\t1\t0\nrs2\t0\t0\t1\n";

// In the last row 1e999 exceeds the range of a double and sits on the line of the second gene, so
// the stop shows that weights are checked beyond the first gene before results are written.
const LateFault late_faults[] = {
    {"empty_phenotype", {{"pheno.txt", ""}, {"geno.txt", geno3}}, {},
     "\nPHENOTYPE..........fail\nError: phenotype file 'pheno.txt' is empty.\n"},
    // A device never ends and is not read twice: refused at open, not read into memory.
    {"genotype_device", {{"pheno.txt", pheno3}}, {"-gfile", "/dev/zero"},
     "\nGENOTYPE..........fail\nError: genotype file '/dev/zero' must be a regular file: it is read again later "
     "in the run, so a pipe or device cannot be used.\n"},
    {"weight_file_is_a_folder", {{"pheno.txt", pheno3}, {"geno.txt", geno3}, {"mapping.txt", "A\trs1\n"}},
     {"-wfile", "."}, "\nGENE-SNP MAPFILE..........successful\nfail\nError: Cannot open weight file '.'.\n"},
    {"bad_weight_line_of_a_late_gene",
     {{"pheno.txt", pheno3}, {"geno.txt", geno3}, {"mapping.txt", "A\trs1\nZ\trs2\n"}, {"w.txt", "A rs1 1\nZ rs2 1e999\n"}},
     {"-wfile", "w.txt"},
     "\nGENE-SNP MAPFILE..........successful\nError: weight file 'w.txt' line 2, field 3: '1e999' is not finite.\n"},
};

// GoogleTest finds this by argument type and prints the name of a case instead of its raw bytes.
void PrintTo(const LateFault &c, std::ostream *os) { *os << c.name; }

class LoadStageFault : public testing::TestWithParam<LateFault> {};

TEST_P(LoadStageFault, StopsBeforeAnyResultFile)
{
    const LateFault &c = GetParam();
    ScratchDir dir(c.name);
    for (const auto &[name, text] : c.files) dir.write(name, text);
    std::vector<std::string> args = c.args;
    // Asks for com.out as well; the gene-level stage is on because no case passes -noRare. Both
    // absence checks below therefore concern files that these options call for.
    args.push_back("-com");
    args.push_back("0.01");
    CliResult r = run_cli(args, dir.path());
    EXPECT_EQ(r.status, 1);
    const std::string tail = c.tail + "\nKOVRA was stopped due to error(s) listed above.\n\n";
    ASSERT_GE(r.out.size(), tail.size()) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
    EXPECT_FALSE(dir.exists("com.out"));
    EXPECT_FALSE(dir.exists("rare.out"));
}

INSTANTIATE_TEST_SUITE_P(Runs, LoadStageFault, testing::ValuesIn(late_faults), CaseName());

} // namespace
