/*
 * Checks the gene result file in two stages, first as text and then on disk. The text tests build
 * a configuration and a filled-in result, then compare the header and row strings built from them
 * with literal expectations, so column order and the NA rule are pinned independently of the code
 * under test. The disk tests follow the order a run needs: create the files, append rows through a
 * report, then finish, which puts the results under their final names. The last test makes one
 * path at a time unwritable and expects the run to stop with that file's message.
 */
#include <algorithm>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "output/gene_output.h"
#include "output/gene_report.h"
#include "output/result_files.h"
#include "support/capture.h"
#include "support/cli.h"

namespace {

// Turns four switches into a configuration. Dominant wins if both model switches are set, and
// additive is what remains when neither is.
RunConfig model(int dominant, int recessive, int weights, int resample)
{
    RunConfig c;
    c.ask_dominant = dominant, c.ask_recessive = recessive;
    c.MODEL = dominant ? MODEL_DOMINANT : recessive ? MODEL_RECESSIVE : MODEL_ADDITIVE;
    // The third fixed test, MB, takes part only in the additive model, so the other two models
    // have two fixed tests and lose the MB columns.
    c.N_FIX = dominant || recessive ? 2 : 3;
    c.mwf = weights, c.PERM_FLAG = resample;
    return c;
}

// A gene with every test computed; cases below knock values out.
GeneResult full_gene()
{
    GeneResult r;
    r.geneID = "GENE1";
    // The values exercise rounding to four decimals: 1.234567e-5 prints as 1.2346E-05 and 0.000999
    // as 9.9900E-04. Exactly 1.0 still prints as a number.
    const double p[3] = {0.5, 1.234567e-5, 1.0}, perm[3] = {0.25, 0.000999, 0.75};
    const double U[3] = {-12.3456789012, 0.5, 3.25}, V[3] = {1234.5678901234, 0.125, 2e-300};
    const double Z[3] = {-0.35136, 1.41421356, 2.2981e-150};
    for (int t = 0; t < 3; t++) {
        r.pvalue[t] = p[t], r.pvalue_perm[t] = perm[t];
        r.U[t] = U[t], r.V[t] = V[t], r.Z[t] = Z[t];
    }
    // A count of 0 is a real value and must print as 0, not NA.
    r.mac_fix[0] = 0, r.mac_fix[1] = 7, r.mac_fix[2] = 12;
    r.pvalue_vt = 0.02, r.pvalue_skat = 0.3, r.pvalue_multi = 0.04;
    // pvalue_opp is the value behind EREC_R, the last resampled column.
    r.pvalue_perm_vt = 0.03, r.pvalue_opp = 0.001;
    return r;
}

// The gene's row appended the way the gene stage writes it: through the gene's report.
void append_gene_row(const RunConfig &cfg, const GeneResult &r)
{
    GeneReport rep;
    rep.append(cfg.output, gene_row(cfg, r), OUTPUT_CANNOT);
    rep.flush();
}

} // namespace

TEST(GeneOutput, HeaderPerModelAndSwitches)
{
    // Header text is split in two because the optional columns, MAX_P and then the resampled
    // p-values, go between the p-values and the scores.
    const std::string add = "GENE_ID\tT1_P\tT5_P\tMB_P\tVT_P\tSKAT_P";
    const std::string add_scores = "\tT1_U\tT1_V\tT1_Z\tT5_U\tT5_V\tT5_Z\tMB_U\tMB_V\tMB_Z\tT1_MAC\tT5_MAC\tMB_MAC\n";
    const std::string two = "GENE_ID\tT1_P\tT5_P\tVT_P\tSKAT_P";
    const std::string two_scores = "\tT1_U\tT1_V\tT1_Z\tT5_U\tT5_V\tT5_Z\tT1_MAC\tT5_MAC\n";
    struct {
        RunConfig cfg;
        std::string header;
    } cases[] = {
        {model(0, 0, 0, 0), add + add_scores},
        {model(0, 0, 1, 0), add + "\tMAX_P" + add_scores},
        {model(0, 0, 0, 1), add + "\tT1_R\tT5_R\tMB_R\tVT_R\tEREC_R" + add_scores},
        {model(0, 0, 1, 1), add + "\tMAX_P\tT1_R\tT5_R\tMB_R\tVT_R\tEREC_R" + add_scores},
        {model(1, 0, 0, 0), two + two_scores},
        {model(0, 1, 0, 1), two + "\tT1_R\tT5_R\tVT_R" + two_scores},
        {model(1, 0, 1, 1), two + "\tT1_R\tT5_R\tVT_R" + two_scores}, // no MAX_P, MB or EREC
    };
    for (const auto &c : cases) EXPECT_EQ(gene_header(c.cfg), c.header);
}

TEST(GeneOutput, RowsFollowTheHeader)
{
    // Scores are grouped by test as U, V, Z. U and V carry nine decimals and Z four, so
    // -12.3456789012 becomes -1.234567890E+01 while -0.35136 becomes -3.5136E-01.
    const std::string scores_add = "\t-1.234567890E+01\t1.234567890E+03\t-3.5136E-01"
                                   "\t5.000000000E-01\t1.250000000E-01\t1.4142E+00"
                                   "\t3.250000000E+00\t2.000000000E-300\t2.2981E-150";
    const std::string macs_add = "\t0\t7\t12\n";

    GeneResult t1_na = full_gene(); // T1 variance 0: its p, R, U, V, Z are NA, its MAC is not
    // U, V and the resampled 0.25 stay finite here, so the NA expected in their columns can come
    // only from the p-value of 99.0.
    t1_na.pvalue[0] = 99.0, t1_na.Z[0] = NAN;

    GeneResult nan_p = full_gene(); // a NaN p-value fails the NA rule like 99.0
    nan_p.pvalue[2] = NAN;

    // The fixed p-values stay computed, so the scores still print beside eight NA fields.
    GeneResult untested = full_gene(); // VT, SKAT, MAX and the resampling not computed
    untested.pvalue_vt = untested.pvalue_skat = untested.pvalue_multi = 99.0;
    for (double &p : untested.pvalue_perm) p = 99.0;
    untested.pvalue_opp = 99.0;

    struct {
        const char *what;
        RunConfig cfg;
        GeneResult r;
        std::string row;
    } cases[] = {
        {"additive", model(0, 0, 0, 0), full_gene(),
         "GENE1\t5.0000E-01\t1.2346E-05\t1.0000E+00\t2.0000E-02\t3.0000E-01" + scores_add + macs_add},
        {"weights and resampling", model(0, 0, 1, 1), full_gene(),
         "GENE1\t5.0000E-01\t1.2346E-05\t1.0000E+00\t2.0000E-02\t3.0000E-01\t4.0000E-02"
         "\t2.5000E-01\t9.9900E-04\t7.5000E-01\t3.0000E-02\t1.0000E-03" +
             scores_add + macs_add},
        {"T1 not computed", model(0, 0, 0, 1), t1_na,
         "GENE1\tNA\t1.2346E-05\t1.0000E+00\t2.0000E-02\t3.0000E-01"
         "\tNA\t9.9900E-04\t7.5000E-01\t3.0000E-02\t1.0000E-03"
         "\tNA\tNA\tNA\t5.000000000E-01\t1.250000000E-01\t1.4142E+00"
         "\t3.250000000E+00\t2.000000000E-300\t2.2981E-150" +
             macs_add},
        {"NaN p-value", model(0, 0, 0, 0), nan_p,
         "GENE1\t5.0000E-01\t1.2346E-05\tNA\t2.0000E-02\t3.0000E-01"
         "\t-1.234567890E+01\t1.234567890E+03\t-3.5136E-01\t5.000000000E-01\t1.250000000E-01\t1.4142E+00"
         "\tNA\tNA\tNA" +
             macs_add},
        {"tests not computed", model(0, 0, 1, 1), untested,
         "GENE1\t5.0000E-01\t1.2346E-05\t1.0000E+00\tNA\tNA\tNA\tNA\tNA\tNA\tNA\tNA" + scores_add + macs_add},
        {"dominant", model(1, 0, 1, 1), full_gene(),
         "GENE1\t5.0000E-01\t1.2346E-05\t2.0000E-02\t3.0000E-01\t2.5000E-01\t9.9900E-04\t3.0000E-02"
         "\t-1.234567890E+01\t1.234567890E+03\t-3.5136E-01\t5.000000000E-01\t1.250000000E-01\t1.4142E+00"
         "\t0\t7\n"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(gene_row(c.cfg, c.r), c.row) << c.what;
        // Every row has as many fields as the header.
        const auto fields = [](const std::string &s) { return std::count(s.begin(), s.end(), '\t'); };
        // Counting tabs is enough, since each field after the gene name starts with one: the plain
        // additive row has 5 p-values, 9 scores and 3 counts, so 17 tabs.
        EXPECT_EQ(fields(gene_row(c.cfg, c.r)), fields(gene_header(c.cfg))) << c.what;
    }

    // VT_R follows VT_P: a resampled VT beside a VT p-value that was not computed is NA.
    GeneResult vt = full_gene();
    // pvalue_perm_vt is still 0.03 and would print as 3.0000E-02 if it were judged on its own
    // value.
    vt.pvalue_vt = 99.0;
    EXPECT_NE(gene_row(model(1, 0, 0, 1), vt).find("\tNA\t3.0000E-01\t2.5000E-01\t9.9900E-04\tNA\t"),
              std::string::npos);
}

TEST(GeneOutput, FilesAreCreatedThenAppended)
{
    ScratchDir dir("gene-output");
    // Weights are switched on so that the multi log is created as well.
    RunConfig cfg = model(0, 0, 1, 0);
    cfg.output = dir.file("rare.out"), cfg.vtlog = dir.file("vt.log");
    cfg.skatlog = dir.file("skat.log"), cfg.multilog = dir.file("multi.log");
    dir.write("rare.out", "rows of an earlier run\n");
    dir.write("vt.log", "old\n");

    create_gene_files(cfg);
    append_gene_row(cfg, full_gene());
    GeneResult second = full_gene();
    second.geneID = "GENE2";
    append_gene_row(cfg, second);
    // Until the stage is over the files stand under their temporary names only.
    EXPECT_FALSE(dir.exists("rare.out"));
    EXPECT_FALSE(dir.exists("vt.log"));
    EXPECT_TRUE(dir.exists("rare.out.incomplete"));
    finish_gene_files(cfg);
    EXPECT_FALSE(dir.exists("rare.out.incomplete"));
    // The header comes first and rows keep the order of appending; nothing of the earlier run's
    // text may remain.
    EXPECT_EQ(dir.read("rare.out"), gene_header(cfg) + gene_row(cfg, full_gene()) + gene_row(cfg, second));
    for (const char *log : {"vt.log", "skat.log", "multi.log"}) {
        EXPECT_TRUE(dir.exists(log)) << log;
        EXPECT_EQ(dir.read(log), "") << log;
    }

    // Without a weight file there is no multi log.
    ScratchDir plain("gene-output");
    RunConfig p = model(0, 0, 0, 0);
    p.output = plain.file("rare.out"), p.vtlog = plain.file("vt.log"), p.skatlog = plain.file("skat.log");
    // The log is given a name, so its absence afterwards comes from the weights switch and not
    // from an empty path.
    p.multilog = plain.file("multi.log");
    create_gene_files(p);
    finish_gene_files(p);
    EXPECT_FALSE(plain.exists("multi.log"));
}

TEST(GeneOutput, FilesThatCannotBeWrittenStopTheRun)
{
    ScratchDir dir("gene-output");
    const std::string missing = dir.file("no-such-folder/x");
    struct {
        const char *which;
        std::string message;
    } cases[] = {
        {"vtlog", "Error: Cannot create '" + missing + "'.\n"},
        {"skatlog", "Error: Cannot create '" + missing + "'.\n"},
        {"multilog", "Error: Cannot create multivariate test log '" + missing + "'.\n"},
        {"output", "Error: Cannot create output file '" + missing + "'.\n"},
    };
    // Only one path is bad in each pass, so the message shows which file stopped the run.
    for (const auto &c : cases) {
        RunConfig cfg = model(0, 0, 1, 0);
        cfg.output = dir.file("rare.out"), cfg.vtlog = dir.file("vt.log");
        cfg.skatlog = dir.file("skat.log"), cfg.multilog = dir.file("multi.log");
        // Copied to a std::string so that == compares text; on two char pointers it would compare
        // addresses. The conditional below yields the chosen field itself, which is then assigned.
        const std::string which = c.which;
        (which == "vtlog" ? cfg.vtlog : which == "skatlog" ? cfg.skatlog : which == "multilog" ? cfg.multilog : cfg.output) =
            missing;
        Captured r = capture_run([&] { create_gene_files(cfg); });
        // Outputs pending from the stopped creation must not carry over into the next pass.
        discard_outputs();
        EXPECT_TRUE(r.stopped) << c.which;
        EXPECT_EQ(r.out, c.message) << c.which;
    }

    // Appending a row to a result file that has become unwritable stops the run too.
    RunConfig cfg = model(0, 0, 0, 0);
    // create_gene_files is not called here, so the stop has to come from appending, with the same
    // wording as a failed creation.
    cfg.output = missing;
    Captured r = capture_run([&] { append_gene_row(cfg, full_gene()); });
    EXPECT_TRUE(r.stopped);
    EXPECT_EQ(r.out, "Error: Cannot create output file '" + missing + "'.\n");
}
