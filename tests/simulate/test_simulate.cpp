/*
 * Runs the data simulator with chosen settings in scratch folders and checks what it writes:
 * repeatability under a seed, exact bytes of a tiny data set, file shapes, the frequency spectrum,
 * and the messages for bad settings. The tests of valid settings fill a SimConfig, run
 * simulate_quietly and read the files back; the last test goes through the command-line parser
 * under output capture instead. Where one test makes several runs, it reuses a single SimConfig,
 * so the runs differ only in the fields reassigned between them. The reading helpers check format
 * as they parse, and report a failure without ending the test.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/cli.h"
#include "support/simulated.h"
#include "support/table.h"

namespace {

using Lines = std::vector<std::vector<std::string>>;

// The tab-separated fields of every line; fails the test on a shape the formats forbid.
Lines read_table(const ScratchDir &dir, const std::string &name)
{
    std::string text = dir.read(name);
    EXPECT_FALSE(text.empty()) << name;
    EXPECT_EQ(text.back(), '\n') << name << " must end with a newline";
    EXPECT_EQ(text.find("\t\n"), std::string::npos) << name << " has a trailing tab";
    EXPECT_EQ(text.find("\t\t"), std::string::npos) << name << " has an empty field";
    EXPECT_EQ(text.find("\n\n"), std::string::npos) << name << " has an empty line";
    return table_of(text);
}

// Accepts a word only if strtod consumes all of it. The empty word needs its own test: strtod
// stops at once on its terminator, so the end check alone would pass it. A bad word fails the test
// but still returns what strtod parsed, so callers go on.
double number(const std::string &word)
{
    char *end = nullptr;
    double x = std::strtod(word.c_str(), &end);
    EXPECT_TRUE(!word.empty() && *end == '\0') << "not a number: '" << word << "'";
    return x;
}

// The shape test repeats these sizes as literals (200 subjects, 300 variants, 20 genes, and 201
// fields per genotype line), so a change here must be made there too.
SimConfig small_config(const ScratchDir &dir)
{
    SimConfig c;
    c.out_dir = dir.path();
    c.N = 200;
    c.M = 300;
    c.G = 20;
    return c;
}

// The weight file exists only when weights is above 0, so a test that loops over all four names
// must ask for at least one weight column.
const char *const FILES[] = {"pheno.txt", "geno.txt", "mapping.txt", "wfile.txt"};

} // namespace

TEST(Simulate, SameSeedGivesIdenticalFilesAndPartsAreIndependent)
{
    ScratchDir a("sim-a"), b("sim-b"), c("sim-c"), d("sim-d");
    SimConfig cfg = small_config(a);
    // Dosages, the fourth mapping column, absent variants and weights are all switched on, so the
    // comparison covers the optional output as well as the basic files.
    cfg.dosage = true, cfg.map_columns = 4, cfg.absent = 0.2, cfg.weights = 3, cfg.seed = 77;
    simulate_quietly(cfg);
    cfg.out_dir = b.path();
    simulate_quietly(cfg);
    for (const char *f : FILES) EXPECT_EQ(a.read(f), b.read(f)) << f;

    // Each file is compared on its own, so a file that ignored the seed would fail even if the
    // other three changed.
    cfg.out_dir = c.path(), cfg.seed = 78;
    simulate_quietly(cfg);
    for (const char *f : FILES) EXPECT_NE(a.read(f), c.read(f)) << f;

    // Options of the weight file leave the other files as they were.
    cfg.out_dir = d.path(), cfg.seed = 77, cfg.weights = 5;
    simulate_quietly(cfg);
    for (const char *f : {"pheno.txt", "geno.txt", "mapping.txt"}) EXPECT_EQ(a.read(f), d.read(f)) << f;
}

// Pins the exact output of a tiny data set, so that a change of the random draws on another
// platform or by an edit (which would silently change examples/) shows up as a diff.
// KOVRA_REGEN=1 rewrites the expected files.
TEST(Simulate, TinyDataSetMatchesExpectedFiles)
{
    ScratchDir dir("sim-golden");
    SimConfig cfg;
    cfg.out_dir = dir.path();
    cfg.N = 6, cfg.M = 10, cfg.G = 3, cfg.seed = 2024;
    cfg.missing = 0.1, cfg.common = 0.3, cfg.mono = 0.1, cfg.causal = 1;
    cfg.covariates = 3, cfg.map_columns = 4, cfg.absent = 0.2, cfg.weights = 2, cfg.dosage = true;
    simulate_quietly(cfg);
    for (const char *f : FILES)
        expect_matches_file(dir.read(f), std::string(KOVRA_TEST_DATA) + "/expected/" + f);
}

TEST(Simulate, FilesHaveTheRequestedShapes)
{
    // The rows reach both ends of several ranges: 0 and 5 covariates, 2 and 4 mapping columns, 0
    // and 101 weight columns. The overlap field goes to max_genes, the limit on genes per variant.
    struct Case {
        bool binary;
        int covariates, map_columns, weights, overlap;
        bool dosage;
        double absent;
    } cases[] = {
        {true, 0, 2, 0, 3, false, 0.0},
        {false, 5, 4, 101, 3, true, 0.2},
        {true, 2, 3, 1, 1, false, 0.0},
    };
    for (const Case &k : cases) {
        ScratchDir dir("sim-shape");
        SimConfig cfg = small_config(dir);
        cfg.binary = k.binary, cfg.covariates = k.covariates, cfg.map_columns = k.map_columns;
        cfg.weights = k.weights, cfg.max_genes = k.overlap, cfg.dosage = k.dosage, cfg.absent = k.absent;
        simulate_quietly(cfg);
        SCOPED_TRACE("covariates " + std::to_string(k.covariates) + ", map columns " +
                     std::to_string(k.map_columns));

        Lines pheno = read_table(dir, "pheno.txt");
        ASSERT_EQ(pheno.size(), 200u);
        std::set<double> traits;
        for (const auto &f : pheno) {
            // A name, the trait, then the covariates: 5 covariates make 7 fields. This stops the
            // test on a short line before f[1] is read below.
            ASSERT_EQ(f.size(), 2u + k.covariates);
            for (size_t j = 1; j < f.size(); j++) number(f[j]);
            traits.insert(number(f[1]));
        }
        if (k.binary) {
            // Comparing whole sets demands that both trait values occur, not merely that no other
            // value does.
            EXPECT_EQ(traits, (std::set<double>{0.0, 1.0}));
        } else {
            EXPECT_GT(traits.size(), 100u);
        }

        Lines geno = read_table(dir, "geno.txt");
        ASSERT_EQ(geno.size(), 300u);
        std::set<std::string> names;
        int monomorphic = 0, common = 0, rare = 0, dosages = 0, missing = 0;
        for (const auto &f : geno) {
            ASSERT_EQ(f.size(), 201u);
            EXPECT_TRUE(names.insert(f[0]).second) << "duplicate variant " << f[0];
            // lo and hi start outside the genotype range 0 to 2, so the first called genotype
            // replaces both. A variant with no calls keeps lo != hi and a frequency of 0, and so
            // counts as rare, not monomorphic.
            double sum = 0, lo = 3, hi = -1;
            int called = 0;
            for (size_t i = 1; i < f.size(); i++) {
                if (f[i] == "NA") {
                    missing++;
                    continue;
                }
                double g = number(f[i]);
                EXPECT_TRUE(g >= 0 && g <= 2) << f[i];
                dosages += g != std::floor(g);
                sum += g, called++, lo = std::min(lo, g), hi = std::max(hi, g);
            }
            // The frequency is taken over called subjects only: genotypes 0, 1, NA, 2, 0 give 3 /
            // (2 * 4) = 0.375. It is not folded to the minor allele, so a variant of all 2s has
            // frequency 1 and counts as both monomorphic and common.
            double maf = called ? sum / (2.0 * called) : 0;
            monomorphic += lo == hi;
            common += maf > 0.05;
            rare += lo != hi && maf <= 0.05;
        }
        EXPECT_GT(monomorphic, 0);
        EXPECT_GT(common, 0);
        EXPECT_GT(rare, 150) << "most variants are rare";
        EXPECT_GT(missing, 0);
        // Fractional genotypes must appear when dosages are requested and must be missing
        // otherwise; one equality checks both directions.
        EXPECT_EQ(dosages > 0, k.dosage);

        Lines map = read_table(dir, "mapping.txt");
        std::vector<std::string> gene_order;
        std::map<std::string, int> present_in_gene, genes_of_variant;
        int absent = 0;
        for (const auto &f : map) {
            ASSERT_EQ(f.size(), static_cast<size_t>(k.map_columns));
            // A changed name opens a new block of lines. Only earlier blocks are in gene_order at
            // this point, so finding the name there means that the gene's lines were split.
            if (gene_order.empty() || gene_order.back() != f[0]) {
                EXPECT_EQ(std::count(gene_order.begin(), gene_order.end(), f[0]), 0)
                    << "lines of " << f[0] << " are not consecutive";
                gene_order.push_back(f[0]);
            }
            // A mapped variant counts as absent when the genotype file read above has no line for
            // it.
            if (names.count(f[1])) {
                present_in_gene[f[0]]++;
                genes_of_variant[f[1]]++;
            } else {
                absent++;
            }
            if (k.map_columns >= 3) {
                double maf = number(f[2]);
                EXPECT_TRUE(maf > 0 && maf <= 0.5) << f[2];
            }
            if (k.map_columns == 4) {
                EXPECT_TRUE(f[3] == "0" || f[3] == "1") << f[3];
            }
        }
        EXPECT_EQ(gene_order.size(), 20u);
        for (const auto &[gene, n] : present_in_gene) EXPECT_TRUE(n >= 1 && n <= 60) << gene << " " << n;
        // A gene whose variants are all absent never gets an entry in present_in_gene, so the loop
        // above cannot notice it; the number of entries does.
        EXPECT_EQ(present_in_gene.size(), 20u) << "every gene has a variant of the genotype file";
        // The counts are of mapping lines, so a variant listed twice in one gene would use up two
        // of its allowed places.
        for (const auto &[variant, n] : genes_of_variant) EXPECT_LE(n, k.overlap) << variant;
        EXPECT_EQ(absent > 0, k.absent > 0);

        ASSERT_EQ(dir.exists("wfile.txt"), k.weights > 0);
        if (k.weights == 0) continue;
        Lines weights = read_table(dir, "wfile.txt");
        // Equal line counts let the loop below pair the files by index, which also requires the
        // weight file to keep the mapping's order.
        ASSERT_EQ(weights.size(), map.size()) << "one weight line per gene and variant";
        for (size_t r = 0; r < weights.size(); r++) {
            ASSERT_EQ(weights[r].size(), 2u + k.weights);
            EXPECT_EQ(weights[r][0], map[r][0]);
            EXPECT_EQ(weights[r][1], map[r][1]);
            for (size_t s = 2; s < weights[r].size(); s++) {
                double w = number(weights[r][s]);
                EXPECT_TRUE(w > 0 && w <= 1) << weights[r][s];
            }
        }
    }
}

// The biobank spectrum: rare frequencies log-uniform from 0.5/N to 0.01, the -lowfreq share
// from 0.01 to 0.05, the -common share above; without the text file the PLINK files are
// those of a run with it, with the same dosage draws.
TEST(Simulate, BiobankSpectrumAndPlinkFilesAlone)
{
    ScratchDir with("sim-bio"), without("sim-bio-notext");
    SimConfig cfg;
    cfg.out_dir = with.path();
    cfg.N = 400, cfg.M = 2000, cfg.G = 50, cfg.mono = 0, cfg.common = 0.07, cfg.missing = 0;
    cfg.biobank = true, cfg.lowfreq = 0.08, cfg.map_columns = 3, cfg.bfile_name = "geno", cfg.dosage = true;
    simulate_quietly(cfg);
    cfg.out_dir = without.path(), cfg.text = false;
    simulate_quietly(cfg);
    EXPECT_FALSE(without.exists("geno.txt"));
    for (const char *f : {"geno.bed", "geno.bim", "pheno.txt", "mapping.txt"}) EXPECT_EQ(with.read(f), without.read(f)) << f;

    // The mapping's third column holds each variant's frequency.
    std::map<std::string, double> maf;
    // Keying by variant name counts a variant shared by several genes once, so overlap does not
    // distort the shares below.
    for (const auto &row : read_table(with, "mapping.txt")) maf[row[1]] = number(row[2]);
    long rare = 0, low = 0, common = 0, thirds[4] = {0, 0, 0, 0};
    for (const auto &[name, p] : maf) {
        if (p <= 0.01) {
            rare++;
            EXPECT_GE(p, 0.5 / 400 - 1e-6) << name;
            // Maps p to a third of the log range, whose ratio from end to end is 0.01 / 0.00125 =
            // 8, with cuts at 0.0025 and 0.005. For p = 0.003 the ratio is 2.4, and 0.380 * 3 /
            // 0.903 = 1.26 gives index 1. The top end, ratio 8, can reach index 3, hence the
            // fourth slot.
            thirds[std::min(3, static_cast<int>(std::floor(std::log10(p / (0.5 / 400)) * 3 / std::log10(8.0))))]++;
        } else {
            (p <= 0.05 ? low : common)++;
        }
    }
    // The shares are of the variants named in the mapping, not of cfg.M. With mono at 0, the rare
    // share expected is 1 - 0.07 - 0.08 = 0.85.
    const double n = static_cast<double>(maf.size());
    EXPECT_NEAR(rare / n, 0.85, 0.04);
    EXPECT_NEAR(low / n, 0.08, 0.03);
    EXPECT_NEAR(common / n, 0.07, 0.03);
    // As many rare variants in each third of the log range, 0.00125 to 0.01.
    for (int k = 0; k < 3; k++) EXPECT_NEAR(thirds[k] / static_cast<double>(rare), 1.0 / 3, 0.06) << k;
}

TEST(Simulate, BadSettingsStopWithOneMessage)
{
    ScratchDir dir("sim-bad");
    // A regular file and a folder provoke the write errors: no folder can be created beneath
    // plain-file, and a-folder cannot be opened as an output file.
    dir.write("plain-file", "x\n");
    std::filesystem::create_directory(dir.file("a-folder"));
    const std::string out = dir.path();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-x"}, "Error: Unknown command line option '-x'.\n"},
        {{"-N"}, "Error: Option '-N' needs an argument.\n"},
        {{"-N", "12abc"}, "Error: Option '-N' needs a number, got '12abc'.\n"},
        {{"-missing", ""}, "Error: Option '-missing' needs a number, got ''.\n"},
        {{"-effect", "nan"}, "Error: Option '-effect' needs a number, got 'nan'.\n"},
        {{"-trait", "yes"}, "Error: Option '-trait' needs 'binary' or 'quant', got 'yes'.\n"},
        {{"-spectrum", "flat"}, "Error: Option '-spectrum' needs 'sequencing' or 'biobank', got 'flat'.\n"},
        {{"-notext"}, "Error: Option '-notext' needs -vcf or -bfile.\n"},
        {{"-spectrum", "biobank", "-lowfreq", "0.9"},
         "Error: Option '-lowfreq' must be at most 1 minus the -common and -mono shares.\n"},
        {{"-N", "1"}, "Error: Option '-N' must be from 2 to 100000000.\n"},
        {{"-mapcols", "5"}, "Error: Option '-mapcols' must be 2, 3 or 4.\n"},
        {{"-nweight", "102"}, "Error: Option '-nweight' must be from 0 to 101.\n"},
        {{"-cov", "6"}, "Error: Option '-cov' must be from 0 to 5.\n"},
        {{"-common", "0.9", "-mono", "0.2"}, "Error: Option '-common' must be at most 1 minus the -mono share.\n"},
        {{"-M", "2", "-G", "7"}, "Error: 7 genes do not fit on 2 variants with at most 3 genes per variant.\n"},
        {{"-out", out + "/plain-file/sub"}, "Error: Cannot create folder '" + out + "/plain-file/sub'.\n"},
        {{"-out", out, "-gfile", "a-folder"}, "Error: Cannot write file '" + out + "/a-folder'.\n"},
        // A full disk is reported, not taken for success.
        {{"-out", out, "-gfile", "/dev/full"}, "Error: Cannot write file '/dev/full'.\n"},
    };
    for (const Case &c : cases) {
        if (c.message.find("/dev/full") != std::string::npos && !std::filesystem::exists("/dev/full"))
            continue;
        // Valid settings come first and the case's arguments follow, so a repeated option must
        // override the earlier value. With -M 2 -G 7, the 2 variants offer 2 * 3 = 6 places for 7
        // genes. The pointers refer to strings in out and c.args, which must outlive the call.
        std::vector<const char *> argv = {"kovra-simulate", "-out", out.c_str(), "-M", "50", "-G", "5"};
        for (const auto &a : c.args) argv.push_back(a.c_str());
        SimConfig cfg;
        Captured r = capture_run([&] {
            // A case may stop in the parser or later in the run; both are captured alike.
            if (parse_sim_options(static_cast<int>(argv.size()), argv.data(), cfg)) run_simulate(cfg);
        });
        EXPECT_TRUE(r.stopped) << c.message;
        // Whole-output equality also rejects a second message or any progress text printed before
        // the stop.
        EXPECT_EQ(r.out, c.message);
    }
}
