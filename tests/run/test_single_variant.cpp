// The single-variant stage through the program: filters, NA rows, warnings, file errors.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/com_output.h"
#include "support/cli.h"
#include "support/score_reference.h"
#include "support/table.h"

namespace {

const char *const quantitative_pheno = "s1\t1.2\t0.5\ns2\t-0.3\t1.1\ns3\t2.5\t-0.4\ns4\t0.7\t0.9\n"
                                       "s5\t1.9\t-1.2\ns6\t-1.1\t0.3\ns7\t0.4\t2.0\ns8\t3.0\t-0.7\n";

// With "-com 0.25 -CR 0.75": a MAF of exactly 0.25 is not common (strict bound), a missing
// rate of exactly 0.25 is allowed, a monomorphic variant is skipped, and a variant coded for
// its major allele is common with its unfolded frequency. Skipped variants leave no trace.
TEST(SingleVariantStage, FiltersAndRowsThroughTheProgram)
{
    struct Variant {
        const char *name, *genotypes;
        bool tested;
    } variants[] = {
        {"maf_at_bound", "1\t1\t1\t1\t0\t0\t0\t0", false},
        {"na_at_bound", "NA\tNA\t1\t0\t2\t1\t0\t1", true},
        {"na_above", "NA\tNA\tNA\t1\t2\t1\t0\t1", false},
        {"monomorphic", "2\t2\t2\t2\t2\t2\t2\t2", false},
        {"major_allele", "2\t2\t1\t2\tNA\t1\t2\t2", true},
        {"common", "0\t1\t0\t2\t1\t0\t0\t1", true},
    };
    ScratchDir dir("single");
    dir.write("pheno.txt", quantitative_pheno);
    std::string geno;
    for (const Variant &v : variants) geno += std::string(v.name) + "\t" + v.genotypes + "\n";
    dir.write("geno.txt", geno);
    CliResult run = run_cli({"-com", "0.25", "-CR", "0.75", "-noRare", "-msglog", "msg.log"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out.find(" Warning:"), std::string::npos) << run.out;
    EXPECT_EQ(dir.read("msg.log"), "");

    // The reference: the same trait and covariate, each tested column coded directly.
    PhenoData t;
    t.NROW = 8, t.NCOL = 2, t.y = DVec(0, 7), t.z = DMat(0, 7, 0, 1);
    auto pheno_rows = table_of(quantitative_pheno);
    for (long i = 0; i < 8; i++) t.y[i] = std::stod(pheno_rows[i][1]), t.z[i][0] = 1.0, t.z[i][1] = std::stod(pheno_rows[i][2]);

    auto rows = table_of(dir.read("com.out"));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"SNP_ID", "P-value", "U", "V", "Z"}));
    size_t row = 1;
    for (const Variant &v : variants) {
        if (!v.tested) continue;
        SCOPED_TRACE(v.name);
        ASSERT_LT(row, rows.size());
        const std::vector<std::string> &f = rows[row++];
        ASSERT_EQ(f.size(), 5u);
        EXPECT_EQ(f[0], v.name);
        std::vector<double> g;
        const auto words = table_of(v.genotypes);
        for (const auto &word : words[0]) g.push_back(word == "NA" ? -1.0 : std::stod(word));
        double sum = 0.0, called = 0.0;
        for (double x : g)
            if (x >= 0) sum += x, called += 1;
        RefScore ref = ref_score_test(t, reference_coding(g, sum / (2 * called), MODEL_ADDITIVE));
        // Printed with 5 and 10 significant digits.
        EXPECT_TRUE(close_rel(std::stod(f[1]), ref.p, 1e-4)) << f[1] << " vs " << ref.p;
        EXPECT_TRUE(close_rel(std::stod(f[2]), ref.U, 1e-9)) << f[2] << " vs " << ref.U;
        EXPECT_TRUE(close_rel(std::stod(f[3]), ref.V, 1e-9)) << f[3] << " vs " << ref.V;
        EXPECT_TRUE(close_rel(std::stod(f[4]), ref.Z, 1e-4)) << f[4] << " vs " << ref.Z;
    }
    EXPECT_EQ(row, rows.size());

    // Without "-com" the stage does not run and the file is not created.
    ScratchDir off("single-off");
    off.write("pheno.txt", quantitative_pheno);
    off.write("geno.txt", geno);
    EXPECT_EQ(run_cli({"-noRare"}, off.path()).status, 0);
    EXPECT_FALSE(off.exists("com.out"));
}

// A coded column without variance: its row is NA after the name (the resampling column too),
// the warning goes to the console and to the warning log, and the run goes on with the next
// variant. With resampling on, the header carries P-value_R.
TEST(SingleVariantStage, VarianceZeroVariantWarns)
{
    struct Case {
        const char *model, *name, *genotypes;
        bool resample;
    } cases[] = {
        {"-dominant", "all_carriers", "1\t2\t1\t1\t2\t1\t2\t1", false},
        {"-recessive", "no_homozygotes", "0\t1\t0\t1\t1\t0\t1\t0", false},
        {"-dominant", "all_carriers", "1\t2\t1\t1\t2\t1\t2\t1", true},
    };
    for (const Case &c : cases) {
        ScratchDir dir("variance");
        // With resampling the covariate goes: among 8 subjects it separates some bootstrap
        // trait, which stops the run; without it the trait is permuted.
        if (c.resample)
            dir.write("pheno.txt", "s1\t1\ns2\t0\ns3\t1\ns4\t0\ns5\t1\ns6\t0\ns7\t0\ns8\t1\n");
        else
            dir.write("pheno.txt", "s1\t1\t0.5\ns2\t0\t1.1\ns3\t1\t-0.4\ns4\t0\t0.9\n"
                                   "s5\t1\t-1.2\ns6\t0\t0.3\ns7\t0\t2.0\ns8\t1\t-0.7\n");
        dir.write("geno.txt", std::string(c.name) + "\t" + c.genotypes + "\nnext\t0\t1\t2\t1\t0\t2\t2\t1\n");
        std::vector<std::string> args = {"-com", "0.05", c.model, "-noRare", "-msglog", "msg.log"};
        if (c.resample) args.insert(args.end(), {"-resample", "2000000"});
        CliResult run = run_cli(args, dir.path());
        ASSERT_EQ(run.status, 0) << run.out;
        const std::string warning = std::string("SNP ") + c.name +
                                    " Warning: Variance estimate=0 for observed test statistic, so the p-value "
                                    "cannot be calculated.\n";
        EXPECT_NE(run.out.find(warning), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(warning), run.out.rfind(warning));
        EXPECT_EQ(dir.read("msg.log"), warning);
        auto rows = table_of(dir.read("com.out"));
        ASSERT_EQ(rows.size(), 3u);
        std::vector<std::string> header = {"SNP_ID", "P-value", "U", "V", "Z"}, na_row = {c.name, "NA", "NA", "NA", "NA"};
        if (c.resample) header.insert(header.begin() + 2, "P-value_R"), na_row.push_back("NA");
        EXPECT_EQ(rows[0], header);
        EXPECT_EQ(rows[1], na_row);
        EXPECT_EQ(rows[2][0], "next");
        EXPECT_NE(rows[2][1], "NA");
    }
}

TEST(SingleVariantStage, FilesThatCannotBeCreatedStopTheRun)
{
    struct Case {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"-ofileC", "none/c.out"}, "Error: Cannot create output file 'none/c.out'.\n"},
        {{"-msglog", "none/m.log"}, "Error: Cannot create warning message log 'none/m.log'.\n"},
    };
    for (const Case &c : cases) {
        ScratchDir dir("single-err");
        dir.write("pheno.txt", quantitative_pheno);
        dir.write("geno.txt", "common\t0\t1\t0\t2\t1\t0\t0\t1\n");
        std::vector<std::string> args = {"-com", "0.05", "-noRare"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        CliResult run = run_cli(args, dir.path());
        EXPECT_EQ(run.status, 1);
        const std::string tail = std::string(c.message) + "\nKOVRA was stopped due to error(s) listed above.\n\n";
        ASSERT_GE(run.out.size(), tail.size()) << run.out;
        EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
    }
}

} // namespace
