// The program's burden columns against an independent computation: seeded data sets are
// written to files, the program is run on them, and every T1, T5 and MB column of the gene
// result file is compared with the burden scores coded from the raw genotypes (reference.h)
// and scored in matrix form with GSL least squares / IRLS (support/score_reference.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "burden/reference.h"
#include "support/cli.h"
#include "support/input_text.h"
#include "support/printed.h"
#include "support/score_reference.h"

namespace {

struct Variant {
    std::string name;
    std::vector<double> g; // NaN = missing
    double map_maf = -1;   // MAF column of the map; < 0: the in-sample MAF
};

struct DataSet {
    PhenoData trait;
    std::vector<Variant> variants;                                // genotype-file order
    std::vector<std::pair<std::string, std::string>> map;         // gene, variant
    int map_cols = 2;
};

struct Scenario {
    const char *name;
    bool binary;
    long D;   // design columns: intercept + covariates
    int map_cols;
    int model; // 1 additive, 2 dominant, 3 recessive
    std::vector<std::string> args;
    int MAC_LB;       // the value in force
    double MAF_UB, NA_UB;
};

// Distinct random subjects, avoiding those already taken.
std::vector<long> pick(std::mt19937 &r, long N, int n, std::set<long> &taken)
{
    std::vector<long> out;
    while (static_cast<int>(out.size()) < n) {
        const long i = static_cast<long>(r() % N);
        if (taken.insert(i).second) out.push_back(i);
    }
    return out;
}

// A variant with n_het heterozygous and n_hom homozygous carriers and n_miss missing
// genotypes at random subjects; with dosages some carriers get a non-integer value.
Variant random_variant(std::mt19937 &r, const std::string &name, long N, int n_het, int n_hom, int n_miss,
                       bool dosages)
{
    Variant v{name, std::vector<double>(N, 0.0)};
    std::set<long> taken;
    for (long i : pick(r, N, n_het, taken)) v.g[i] = dosages && r() % 3 == 0 ? 0.75 : 1;
    for (long i : pick(r, N, n_hom, taken)) v.g[i] = dosages && r() % 3 == 0 ? 1.5 : 2;
    for (long i : pick(r, N, n_miss, taken)) v.g[i] = NAN;
    return v;
}

// A variant with carriers at the given subjects.
Variant fixed_variant(const std::string &name, long N, std::vector<long> het, std::vector<long> hom,
                      std::vector<long> miss = {})
{
    Variant v{name, std::vector<double>(N, 0.0)};
    for (long i : het) v.g[i] = 1;
    for (long i : hom) v.g[i] = 2;
    for (long i : miss) v.g[i] = NAN;
    return v;
}

// Genes (named so that their sorted order differs from the map's row order):
//   GENE_A  rare variants on both sides of 1% with missing genotypes;
//   GENE_B  only common variants and a name absent from the genotype file: never a row;
//   GENE_C  two alleles in all: untestable when MAC_LB is 5;
//   GENE_D  variants between 1% and 5% only: an all-zero T1 score;
//   GENE_E  ten variants, among them a monomorphic and an all-missing one;
//   GENE_F  carriers shared between variants, for the recessive scores;
//   GENE_G  a common variant that the map's MAF column calls rare, and the other way round;
//   GENE_H  only the monomorphic variant: selected with a 4-column map alone, and then
//           untestable, or with MAC_LB 0 three scores without variance.
DataSet make_data(uint64_t seed, const Scenario &s)
{
    const long N = 240;
    DataSet d;
    d.trait = make_trait(seed, N, s.D, s.binary);
    d.map_cols = s.map_cols;
    std::mt19937 r(static_cast<uint32_t>(seed));
    const bool dos = s.model != 3;
    auto &V = d.variants;

    V.push_back(random_variant(r, "a1", N, 2, 0, 3, dos));
    V.push_back(random_variant(r, "common1", N, 80, 10, 2, false));
    V.push_back(random_variant(r, "a2", N, 3, 1, 0, dos));
    V.push_back(random_variant(r, "a3", N, 8, 1, 12, dos));
    V.push_back(random_variant(r, "c1", N, 2, 0, 0, false));
    V.push_back(random_variant(r, "a4", N, 1, 0, 0, dos));
    V.push_back(random_variant(r, "d1", N, 7, 0, 1, dos));
    V.push_back(random_variant(r, "d2", N, 12, 1, 0, dos));
    for (int k = 1; k <= 8; k++)
        V.push_back(random_variant(r, "e" + std::to_string(k), N, 1 + k % 4, k % 3 == 0, k % 2 ? 5 : 0, dos));
    V.push_back(random_variant(r, "e_mono", N, 0, 0, 4, false));
    V.push_back(fixed_variant("e_nodata", N, {}, {}, [N] {
        std::vector<long> all(N);
        for (long i = 0; i < N; i++) all[i] = i;
        return all;
    }()));
    V.push_back(fixed_variant("f1", N, {0, 1, 2, 3}, {}, {40}));
    V.push_back(fixed_variant("f2", N, {0, 1, 10, 11}, {}, {41}));
    V.push_back(fixed_variant("f3", N, {2, 12, 20}, {30}, {40, 42}));
    V.push_back(fixed_variant("f4", N, {3, 12, 21, 22, 23, 24, 25}, {31}));
    V.push_back(random_variant(r, "g_common", N, 70, 8, 0, false));
    V.push_back(random_variant(r, "g_rare", N, 2, 0, 0, false));

    // The map's MAF column: the in-sample MAF, except where a variant tests the column itself.
    const std::map<std::string, double> map_mafs = {
        {"g_common", 0.008}, // enters as a T1 variant
        {"g_rare", 0.3},     // is left out
        {"e_mono", 0.006},   // monomorphic and all-missing variants enter with a 4-column map
        {"e_nodata", 0.004},
    };
    for (auto &v : V) v.map_maf = map_mafs.count(v.name) ? map_mafs.at(v.name) : sample_maf(v.g);

    const std::vector<std::pair<std::string, std::string>> rows = {
        {"GENE_E", "e3"},   {"GENE_A", "a3"},      {"GENE_G", "g_common"}, {"GENE_B", "common1"},
        {"GENE_E", "e1"},   {"GENE_A", "a1"},      {"GENE_C", "c1"},       {"GENE_F", "f2"},
        {"GENE_D", "d2"},   {"GENE_E", "e_mono"},  {"GENE_A", "a4"},       {"GENE_E", "e2"},
        {"GENE_F", "f1"},   {"GENE_B", "missing"}, {"GENE_E", "e4"},       {"GENE_D", "d1"},
        {"GENE_E", "e5"},   {"GENE_E", "e6"},      {"GENE_E", "e7"},       {"GENE_E", "e8"},
        {"GENE_E", "e_nodata"}, {"GENE_F", "f3"},  {"GENE_A", "a2"},       {"GENE_F", "f4"},
        {"GENE_G", "g_rare"},   {"GENE_G", "a1"},  {"GENE_E", "a2"},       {"GENE_H", "e_mono"},
    };
    d.map = rows;
    return d;
}

void write_files(const DataSet &d, const ScratchDir &dir)
{
    std::string geno, map;
    for (const auto &v : d.variants) geno += genotype_line(v.name, v.g);
    std::map<std::string, const Variant *> by_name;
    for (const auto &v : d.variants) by_name[v.name] = &v;
    int k = 0;
    for (const auto &[gene, snp] : d.map) {
        map += gene + "\t" + snp;
        if (d.map_cols >= 3) map += "\t" + num(by_name.count(snp) ? by_name[snp]->map_maf : 0.01);
        if (d.map_cols == 4) map += k++ % 2 ? "\t1" : "\t0";
        map += "\n";
    }
    dir.write("pheno.txt", phenotype_text(d.trait));
    dir.write("geno.txt", geno);
    dir.write("mapping.txt", map);
}

// What the gene result file and the console must show for one gene.
struct ExpectedGene {
    std::string name;
    bool untestable = false;
    std::vector<RefScore> score; // per test; Z not finite: the test is NA
    std::vector<int> mac;
};

std::vector<ExpectedGene> expected_genes(const DataSet &d, const Scenario &s)
{
    std::map<std::string, std::set<std::string>> genes; // sorted by name, as the program walks them
    std::map<std::string, double> map_maf;
    std::map<std::string, const Variant *> by_name;
    for (const auto &v : d.variants) by_name[v.name] = &v;
    for (const auto &[gene, snp] : d.map) {
        genes[gene].insert(snp);
        map_maf[snp] = by_name.count(snp) ? by_name[snp]->map_maf : 0.01;
    }
    // A binary trait's null model is taken where the program's logistic fit stops.
    const std::vector<double> beta = s.binary ? ref_logistic_as_fitted(d.trait) : ref_null_coefficients(d.trait);
    std::vector<ExpectedGene> out;
    for (const auto &[gene, snps] : genes) {
        Genotypes g(d.trait.NROW);
        std::vector<double> maf;
        for (const auto &v : d.variants) {
            if (!snps.count(v.name)) continue;
            double missing = 0;
            for (double x : v.g) missing += std::isnan(x);
            const double sample = sample_maf(v.g), used = s.map_cols == 2 ? sample : map_maf[v.name];
            bool mono = true;
            for (double x : v.g)
                if (!std::isnan(x) && x != v.g[0]) mono = false;
            bool take = missing / d.trait.NROW <= s.NA_UB && used >= 1e-10 && used <= s.MAF_UB;
            if (s.map_cols <= 3) take = take && sample >= 1e-10 && !mono;
            if (!take) continue;
            for (long i = 0; i < d.trait.NROW; i++) g[i].push_back(v.g[i]);
            maf.push_back(used);
        }
        if (maf.empty()) continue; // no selected variant: no row and no message
        const ReferenceBurden b = reference_burden(s.model, g, maf, s.map_cols == 2, s.MAF_UB, s.MAC_LB);
        ExpectedGene e{gene, b.untestable, {}, b.mac};
        if (!b.untestable)
            for (const auto &S : b.S)
                e.score.push_back(ref_score_test_at(d.trait, beta, S));
        out.push_back(e);
    }
    return out;
}

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

// The lines of `text` that are burden warnings, in order.
std::vector<std::string> burden_warnings(const std::string &text)
{
    std::vector<std::string> out;
    for (const auto &line : split(text, '\n'))
        if (line.rfind("GENE ", 0) == 0 &&
            (line.find("All SNP MAFs") != std::string::npos || line.find("Variance estimate=0") != std::string::npos))
            out.push_back(line);
    return out;
}

std::string untestable_warning(const std::string &gene, const Scenario &s)
{
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "GENE %s Warning: All SNP MAFs >%f or call rate <%f or minor allele count <%d, so p-values are "
                  "not calculated.",
                  gene.c_str(), s.MAF_UB, 1 - s.NA_UB, s.MAC_LB);
    return buf;
}

void check_scenario(const Scenario &s, uint64_t seed)
{
    SCOPED_TRACE(s.name);
    const DataSet d = make_data(seed, s);
    ScratchDir dir("burden");
    write_files(d, dir);
    std::vector<std::string> args = {"-pfile", "pheno.txt", "-gfile", "geno.txt", "-mfile", "mapping.txt"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    const CliResult run = run_cli(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::vector<ExpectedGene> genes = expected_genes(d, s);
    const char *names[3] = {"T1", "T5", "MB"};
    const int F = s.model == 1 ? 3 : 2;

    std::vector<std::string> warnings;
    std::vector<const ExpectedGene *> rows;
    for (const auto &g : genes) {
        if (g.untestable) {
            warnings.push_back(untestable_warning(g.name, s));
            continue;
        }
        rows.push_back(&g);
        for (int t = 0; t < F; t++)
            if (!std::isfinite(g.score[t].Z))
                warnings.push_back("GENE " + g.name + " Warning: Variance estimate=0 for observed " + names[t] +
                                   " test statistic, so the p-value cannot be calculated.");
    }
    EXPECT_EQ(burden_warnings(run.out), warnings);
    // The warning log exists only with -msglog and then repeats the console's warnings.
    const bool with_log = std::find(s.args.begin(), s.args.end(), "-msglog") != s.args.end();
    EXPECT_EQ(dir.exists("msg.log"), with_log);
    if (with_log) {
        EXPECT_EQ(burden_warnings(dir.read("msg.log")), warnings);
    }

    const std::vector<std::string> lines = split(dir.read("rare.out"), '\n');
    ASSERT_EQ(lines.size(), rows.size() + 1);
    const std::vector<std::string> header = split(lines[0], '\t');
    std::map<std::string, size_t> col;
    for (size_t c = 0; c < header.size(); c++) col[header[c]] = c;
    for (size_t k = 0; k < rows.size(); k++) {
        const ExpectedGene &g = *rows[k];
        const std::vector<std::string> f = split(lines[k + 1], '\t');
        ASSERT_EQ(f.size(), header.size());
        EXPECT_EQ(f[0], g.name);
        for (int t = 0; t < F; t++) {
            SCOPED_TRACE(g.name + " " + names[t]);
            const std::string n = names[t];
            const RefScore &r = g.score[t];
            EXPECT_EQ(f[col[n + "_MAC"]], std::to_string(g.mac[t]));
            if (!std::isfinite(r.Z)) {
                for (const char *c : {"_P", "_U", "_V", "_Z"}) EXPECT_EQ(f[col[n + c]], "NA") << c;
                continue;
            }
            EXPECT_TRUE(printed_close(f[col[n + "_P"]], r.p, 4));
            EXPECT_TRUE(printed_close(f[col[n + "_U"]], r.U, 9));
            EXPECT_TRUE(printed_close(f[col[n + "_V"]], r.V, 9));
            EXPECT_TRUE(printed_close(f[col[n + "_Z"]], r.Z, 4));
        }
    }
}

} // namespace

// Binary and quantitative traits, 0 to 3 covariates, the three map forms, the three genetic
// models, and the filters given on the command line.
TEST(GeneResults, BurdenColumnsMatchIndependentComputation)
{
    const Scenario scenarios[] = {
        {"quantitative, no covariate, 2-column map, additive", false, 1, 2, 1, {}, 1, 0.05, 1.0},
        {"binary, 1 covariate, 3-column map, additive", true, 2, 3, 1, {}, 5, 0.05, 1.0},
        {"quantitative, 2 covariates, 4-column map, dominant", false, 3, 4, 2, {"-dominant"}, 1, 0.05, 1.0},
        {"binary, 3 covariates, 2-column map, recessive", true, 4, 2, 3, {"-recessive"}, 5, 0.05, 1.0},
        {"binary, no covariate, 4-column map, additive, MAC 3", true, 1, 4, 1, {"-MAC", "3"}, 3, 0.05, 1.0},
        {"quantitative, 3 covariates, 3-column map, recessive", false, 4, 3, 3, {"-recessive"}, 1, 0.05, 1.0},
        {"quantitative, 1 covariate, 2-column map, dominant, warning log", false, 2, 2, 2,
         {"-dominant", "-msglog", "msg.log"}, 1, 0.05, 1.0},
        {"quantitative, 1 covariate, 4-column map, additive, MAC 0", false, 2, 4, 1, {"-MAC", "0"}, 0, 0.05, 1.0},
        {"binary, 2 covariates, 2-column map, additive, MAF 0.03, call rate 0.97", true, 3, 2, 1,
         {"-MAF", "0.03", "-CR", "0.97", "-msglog", "msg.log"}, 5, 0.03, 1.0 - 0.97},
    };
    uint64_t seed = 101;
    for (const auto &s : scenarios) check_scenario(s, seed++);
}
