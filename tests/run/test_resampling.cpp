// Resampling p-values of whole runs against the brute-force reference of
// resample_reference.h: seeded data sets of the four ways a resampled trait is made
// (quantitative or binary, with or without covariates) are written to files, the program is
// run with -resample, and every P-value_R, T1_R, T5_R, MB_R, VT_R and EREC_R field must equal
// (count + 1) / (resamples + 1) of the reference, printed the same way. Then: two runs write
// the same files, a test more extreme than every resample, and bootstrap traits that no
// logistic model fits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "burden/reference.h"
#include "numeric/error.h"
#include "run/resample_reference.h"
#include "support/cli.h"
#include "support/input_text.h"
#include "support/score_reference.h"
#include "support/table.h"

namespace {

constexpr long N = 60;
constexpr double MAF_UB = 0.05, MAF_C = 0.05;

struct Variant {
    std::string name;
    Column g; // NaN = missing
};

struct Gene {
    std::string name;
    std::vector<std::string> variants;
};

struct DataSet {
    PhenoData trait;
    std::vector<Variant> variants; // genotype-file order
    std::vector<Gene> genes;
};

Variant carriers(const std::string &name, std::vector<long> het, std::vector<long> hom = {},
                 std::vector<long> missing = {})
{
    Variant v{name, Column(N, 0.0)};
    for (long i : het) v.g[i] = 1;
    for (long i : hom) v.g[i] = 2;
    for (long i : missing) v.g[i] = NAN;
    return v;
}

Variant common(std::mt19937 &r, const std::string &name, double maf)
{
    std::uniform_real_distribution<double> u(0, 1);
    Variant v{name, Column(N, 0.0)};
    for (double &x : v.g) x = (u(r) < maf) + (u(r) < maf);
    return v;
}

std::string pvalue_text(double p)
{
    if (!(p <= 1.0)) return "NA";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.4E", p);
    return buf;
}

void write_files(const DataSet &d, const ScratchDir &dir)
{
    std::string geno, map;
    for (const auto &v : d.variants) geno += genotype_line(v.name, v.g);
    for (const auto &g : d.genes)
        for (const auto &v : g.variants) map += g.name + "\t" + v + "\n";
    dir.write("pheno.txt", phenotype_text(d.trait));
    dir.write("geno.txt", geno);
    dir.write("mapping.txt", map);
}

struct Scenario {
    const char *name;
    bool binary;
    long D;
    int model; // 1 additive, 2 dominant, 3 recessive
    int MAC_LB;
    uint64_t seed;
    void (*build)(DataSet &, std::mt19937 &);
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

bool constant(const Column &S) { return std::all_of(S.begin(), S.end(), [&](double s) { return s == S[0]; }); }

// What the program must print in the resampling columns: by variant name, and by gene name
// and column name.
struct Expected {
    std::map<std::string, std::string> variants;
    std::map<std::string, std::map<std::string, std::string>> genes;
    std::map<std::string, std::map<std::string, long>> resamples;
};

// The reference value of each column from its definition.
class Reference {
public:
    Reference(const DataSet &d, const Scenario &s) : d_(d), s_(s), r_(d.trait) {}

    std::string variant(const Variant &v)
    {
        Column S = v.g;
        for (double &x : S) {
            if (s_.model == 2) x = x > 0 ? 1.0 : x;
            if (s_.model == 3) x = x > 1 ? 1.0 : x == 1.0 ? 0.0 : x;
        }
        std::vector<RefTest> t(1);
        const double Z = r_.asymptotic_z(S);
        t[0].part = std::isfinite(Z) && !constant(S);
        t[0].observed = s_.binary ? std::fabs(Z) : r_.observed(S);
        if (!t[0].part) return "NA";
        run(t, [&](const std::vector<char> &, Column &T) { T[0] = r_.resampled(S); });
        return pvalue_text(t[0].p);
    }

    void gene(const Gene &gene, Expected &e)
    {
        // The gene's variants in genotype-file order, with their in-sample MAF.
        Genotypes g(N);
        std::vector<double> maf;
        for (const auto &v : d_.variants) {
            if (std::find(gene.variants.begin(), gene.variants.end(), v.name) == gene.variants.end()) continue;
            maf.push_back(sample_maf(v.g));
            ASSERT_LE(maf.back(), MAF_UB) << v.name;
            for (long i = 0; i < N; i++) g[i].push_back(v.g[i]);
        }
        const size_t K = maf.size();
        const ReferenceBurden b = reference_burden(s_.model, g, maf, true, MAF_UB, s_.MAC_LB);
        ASSERT_FALSE(b.untestable) << gene.name;
        const int F = s_.model == 1 ? 3 : 2;

        // Tests 0 .. F-1 the burden tests, then VT, then EREC.
        std::vector<RefTest> t(F + 2);
        std::vector<bool> printed(F + 2, false);
        for (int k = 0; k < F; k++) {
            const double Z = r_.asymptotic_z(b.S[k]);
            printed[k] = t[k].part = std::isfinite(Z) && !constant(b.S[k]);
            t[k].observed = s_.binary ? std::fabs(Z) : r_.observed(b.S[k]);
        }
        const std::vector<Column> S_var = vt_scores(g, maf);
        t[F].part = !S_var.empty();
        printed[F] = S_var.size() >= 1 && S_var.size() < 20;
        for (const auto &S : S_var) t[F].observed = std::max(t[F].observed, r_.observed(S));

        Matrix x0(N, Column(K)), x(N, Column(K));
        for (long i = 0; i < N; i++)
            for (size_t j = 0; j < K; j++) {
                x0[i][j] = std::isnan(g[i][j]) ? -1.0 : g[i][j];
                x[i][j] = std::isnan(g[i][j]) ? 2 * maf[j] : g[i][j];
            }
        const double delta = s_.binary ? 1.0 : 2.0;
        if (s_.model == 1) {
            t[F + 1].observed = r_.erec_observed(x0, x, delta);
            printed[F + 1] = t[F + 1].part = std::isfinite(t[F + 1].observed);
        }

        // A gene without any asymptotic p-value and without EREC is not resampled.
        if (std::find(printed.begin(), printed.end(), true) != printed.end())
            run(t, [&](const std::vector<char> &running, Column &T) {
                for (int k = 0; k < F; k++)
                    if (running[k]) T[k] = r_.resampled(b.S[k]);
                T[F] = 0;
                for (const auto &S : S_var) {
                    const double z = running[F] ? r_.resampled(S) : 0;
                    if (z > T[F]) T[F] = z;
                }
                if (running[F + 1]) T[F + 1] = r_.erec_resampled(x0, x, delta);
            });
        const char *names[5] = {"T1", "T5", "MB", "VT", "EREC"};
        for (int k = 0; k < F + 2; k++) {
            const std::string col = std::string(names[k == F ? 3 : k == F + 1 ? 4 : k]) + "_R";
            if (k == F + 1 && s_.model != 1) continue;
            e.genes[gene.name][col] = printed[k] ? pvalue_text(t[k].p) : "NA";
            e.resamples[gene.name][col] = t[k].resamples;
        }
    }

private:
    void run(std::vector<RefTest> &t, const std::function<void(const std::vector<char> &, Column &)> &stats)
    {
        r_.reset();
        ref_schedule(t, 0, [&](long s, const std::vector<char> &running, Column &T) {
            r_.draw(s);
            stats(running, T);
        });
    }

    // Burden carriers at threshold t: a genotype of at least 1 (additive, dominant), or
    // observed alleles adding up to 2 (recessive).
    long mac_at(const Genotypes &g, const std::vector<double> &maf, double t) const
    {
        long n = 0;
        for (long i = 0; i < N; i++) {
            double sum = 0;
            bool carrier = false;
            for (size_t j = 0; j < maf.size(); j++) {
                if (maf[j] > t || std::isnan(g[i][j])) continue;
                carrier = carrier || g[i][j] >= 1;
                if (g[i][j] > 0.1) sum += g[i][j];
            }
            n += s_.model == 3 ? sum >= 2 : carrier;
        }
        return n;
    }

    // The informative VT burden scores: one per distinct MAF (first in gene order) whose
    // carriers reach MAC_LB, kept when the score is not constant.
    std::vector<Column> vt_scores(const Genotypes &g, const std::vector<double> &maf) const
    {
        std::vector<Column> out;
        if (mac_at(g, maf, 1.0) < s_.MAC_LB) return out;
        std::vector<double> seen;
        for (size_t c = 0; c < maf.size(); c++) {
            const double t = maf[c];
            if (std::find(seen.begin(), seen.end(), t) != seen.end()) continue;
            seen.push_back(t);
            if (mac_at(g, maf, t) < s_.MAC_LB) continue;
            Column S(N, 0.0);
            for (long i = 0; i < N; i++) {
                double alleles = 0;
                for (size_t j = 0; j < maf.size(); j++) {
                    if (maf[j] > t) continue;
                    const double x = g[i][j];
                    EXPECT_TRUE(s_.model == 1 || !std::isnan(x)) << "missing genotypes only under the additive model";
                    if (s_.model == 1) S[i] += std::isnan(x) ? 2 * maf[j] : x;
                    if (x > 0.5) alleles += x;
                }
                if (s_.model == 2) S[i] = alleles > 0;
                if (s_.model == 3) S[i] = alleles >= 2;
            }
            if (!constant(S)) out.push_back(S);
        }
        EXPECT_LE(out.size(), 20u);
        return out;
    }

    const DataSet &d_;
    const Scenario &s_;
    RefResampler r_;
};

std::vector<std::string> run_args(const Scenario &s, const std::vector<std::string> &more = {})
{
    std::vector<std::string> a = {"-pfile", "pheno.txt", "-gfile", "geno.txt", "-mfile", "mapping.txt",
                                  "-com",   num(MAF_C),  "-MAC",  std::to_string(s.MAC_LB), "-resample", "-1"};
    if (s.model == 2) a.push_back("-dominant");
    if (s.model == 3) a.push_back("-recessive");
    a.insert(a.end(), more.begin(), more.end());
    return a;
}

DataSet make_data(const Scenario &s)
{
    DataSet d;
    d.trait = make_trait(s.seed, N, s.D, s.binary);
    std::mt19937 r(static_cast<uint32_t>(s.seed));
    s.build(d, r);
    return d;
}

// Quantitative trait with a covariate, additive model. GENE_B: a variant raising the trait
// and one of the same frequency lowering it: the burden tests and VT see them cancel, EREC
// weighs them apart and goes on to the second step alone. GENE_C: one homozygous carrier,
// so no VT threshold reaches MAC 2 (N_VT = 0).
void build_quantitative_covariate(DataSet &d, std::mt19937 &r)
{
    auto &V = d.variants;
    V.push_back(common(r, "c1", 0.2));
    V.push_back(carriers("a1", {3}));
    V.push_back(carriers("a2", {17}));
    V.push_back(carriers("a3", {5, 40}));
    V.push_back(carriers("a4", {8, 22, 51}));
    V.push_back(carriers("a5", {1, 30, 44, 58}));
    V.push_back(carriers("b_up", {2, 12, 24, 36}));
    V.push_back(carriers("b_down", {7, 19, 31, 43}));
    V.push_back(carriers("c_hom", {}, {10}));
    V.push_back(common(r, "c2", 0.35));
    for (long i : {2, 12, 24, 36}) d.trait.y[i] += 2.5;
    for (long i : {7, 19, 31, 43}) d.trait.y[i] -= 2.5;
    d.genes = {{"GENE_A", {"a1", "a2", "a3", "a4", "a5"}}, {"GENE_B", {"b_up", "b_down"}}, {"GENE_C", {"c_hom"}}};
}

// Quantitative trait without covariates, recessive model. GENE_R2 has heterozygous
// carriers only: both burden scores are 0 for everyone and VT has no threshold, so the gene
// is not resampled at all; the genes around it must not notice.
void build_quantitative_recessive(DataSet &d, std::mt19937 &r)
{
    auto &V = d.variants;
    V.push_back(common(r, "c1", 0.3));
    V.push_back(carriers("r1", {20}, {4, 9}));
    V.push_back(carriers("r2", {4, 21}));
    V.push_back(carriers("s1", {33}));
    V.push_back(carriers("s2", {33}));
    V.push_back(carriers("k1", {1}));
    V.push_back(carriers("k2", {2}));
    V.push_back(carriers("k3", {3}));
    V.push_back(carriers("r4", {12, 13}, {11}));
    V.push_back(carriers("r5", {11, 14}));
    V.push_back(common(r, "c2", 0.4));
    d.genes = {{"GENE_R1", {"r1", "r2", "s1", "s2"}}, {"GENE_R2", {"k1", "k2", "k3"}}, {"GENE_R3", {"r4", "r5"}}};
}

// Binary trait with two covariates (bootstrap), additive model; a missing genotype, which
// EREC leaves out of its counts but scores.
void build_binary_covariates(DataSet &d, std::mt19937 &r)
{
    auto &V = d.variants;
    V.push_back(common(r, "c1", 0.25));
    V.push_back(carriers("p1", {3}));
    V.push_back(carriers("p2", {8, 15}, {}, {20}));
    V.push_back(carriers("p3", {5, 25, 41}));
    V.push_back(carriers("p4", {31}, {30}));
    V.push_back(carriers("q1", {2, 9, 16, 23}));
    V.push_back(carriers("q2", {4, 10}));
    V.push_back(carriers("q3", {50}));
    V.push_back(common(r, "c2", 0.15));
    d.genes = {{"GENE_P", {"p1", "p2", "p3", "p4"}}, {"GENE_Q", {"q1", "q2", "q3"}}};
}

// Binary trait without covariates (permutation), dominant model.
void build_binary_dominant(DataSet &d, std::mt19937 &r)
{
    auto &V = d.variants;
    V.push_back(common(r, "c1", 0.2));
    V.push_back(carriers("x1", {8}, {7}));
    V.push_back(carriers("x2", {8, 9, 40}));
    V.push_back(carriers("x3", {12}));
    V.push_back(carriers("y1", {1, 2, 3, 4, 5}));
    V.push_back(carriers("y2", {50, 51}));
    V.push_back(common(r, "c2", 0.3));
    d.genes = {{"GENE_X", {"x1", "x2", "x3"}}, {"GENE_Y", {"y1", "y2"}}};
}

const Scenario SCENARIOS[] = {
    {"quantitative_covariate_additive", false, 2, 1, 2, 11, build_quantitative_covariate},
    {"quantitative_recessive", false, 1, 3, 1, 12, build_quantitative_recessive},
    {"binary_covariates_additive", true, 3, 1, 2, 13, build_binary_covariates},
    {"binary_dominant", true, 1, 2, 2, 14, build_binary_dominant},
};

Expected expected_of(const DataSet &d, const Scenario &s)
{
    Expected e;
    Reference ref(d, s);
    for (const auto &v : d.variants)
        if (sample_maf(v.g) > MAF_C) e.variants[v.name] = ref.variant(v);
    for (const auto &g : d.genes) ref.gene(g, e);
    return e;
}

// The fields of a result file by row name and column name.
std::map<std::string, std::map<std::string, std::string>> fields(const std::string &text)
{
    std::map<std::string, std::map<std::string, std::string>> out;
    const auto rows = table_of(text);
    for (size_t k = 1; k < rows.size(); k++) {
        EXPECT_EQ(rows[k].size(), rows[0].size());
        for (size_t c = 1; c < rows[k].size() && c < rows[0].size(); c++) out[rows[k][0]][rows[0][c]] = rows[k][c];
    }
    return out;
}

class ResamplingRuns : public testing::TestWithParam<Scenario> {};

TEST_P(ResamplingRuns, MatchTheBruteForceReference)
{
    const Scenario &s = GetParam();
    const DataSet d = make_data(s);
    ScratchDir dir("resampling");
    write_files(d, dir);
    const CliResult run = run_cli(run_args(s), dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    const Expected e = expected_of(d, s);

    const auto com = fields(dir.read("com.out"));
    ASSERT_EQ(com.size(), e.variants.size());
    for (const auto &[name, p] : e.variants) EXPECT_EQ(com.at(name).at("P-value_R"), p) << name;

    const auto rare = fields(dir.read("rare.out"));
    ASSERT_EQ(rare.size(), e.genes.size());
    for (const auto &[gene, cols] : e.genes) {
        // The dominant and recessive models have neither MB nor EREC.
        EXPECT_EQ(rare.at(gene).count("MB_R"), s.model == 1 ? 1u : 0u);
        EXPECT_EQ(rare.at(gene).count("EREC_R"), s.model == 1 ? 1u : 0u);
        for (const auto &[col, p] : cols) EXPECT_EQ(rare.at(gene).at(col), p) << gene << " " << col;
    }
    // What each data set is made to show.
    auto R = e.resamples;
    if (s.model == 1 && !s.binary) {
        EXPECT_EQ(R["GENE_B"]["EREC_R"], 100000) << "EREC goes on alone";
        for (const char *c : {"T5_R", "MB_R", "VT_R"}) EXPECT_EQ(R["GENE_B"][c], 1000) << c;
        EXPECT_EQ(e.genes.at("GENE_C").at("VT_R"), "NA");
        EXPECT_NE(e.genes.at("GENE_C").at("EREC_R"), "NA");
    }
    if (s.model == 3) {
        for (const auto &[col, p] : e.genes.at("GENE_R2")) EXPECT_EQ(p, "NA") << col;
        for (const char *g : {"GENE_R1", "GENE_R3"})
            for (const char *c : {"T5_R", "VT_R"}) EXPECT_NE(e.genes.at(g).at(c), "NA") << g << " " << c;
        EXPECT_NE(e.genes.at("GENE_R1").at("T1_R"), "NA");
    }
}

INSTANTIATE_TEST_SUITE_P(FourWaysToResample, ResamplingRuns, testing::ValuesIn(SCENARIOS),
                         [](const testing::TestParamInfo<Scenario> &i) { return std::string(i.param.name); });

// Every file of a run, and its console without the clock, for comparing two runs.
std::map<std::string, std::string> outputs(const ScratchDir &dir, const CliResult &run)
{
    std::map<std::string, std::string> out = {{"console", mask_clock(run.out)}};
    for (const char *f : {"com.out", "rare.out", "vt.log", "skat.log"}) out[f] = dir.read(f);
    return out;
}

TEST(Resampling, TwoRunsWriteTheSameFiles)
{
    const Scenario &s = SCENARIOS[2]; // the bootstrap with its coefficient pool
    ScratchDir dir("resampling");
    write_files(make_data(s), dir);
    const CliResult first = run_cli(run_args(s), dir.path());
    ASSERT_EQ(first.status, 0) << first.out;
    const auto before = outputs(dir, first);
    const CliResult second = run_cli(run_args(s), dir.path());
    ASSERT_EQ(second.status, 0);
    EXPECT_EQ(outputs(dir, second), before);
}

// A variant whose genotypes follow the order of the trait exactly, among 20 subjects: no
// permutation of the trait puts it further out, so every test of it ends at 1/1000001 with
// its warning. Alone in a gene (MAF bound 0.5) it has MB, VT and EREC, but no T1 or T5. (The
// step past one million is checked on synthetic statistics, at a fraction of the cost.)
TEST(Resampling, MoreExtremeThanEveryResample)
{
    const int n = 20;
    ScratchDir dir("resampling");
    std::string pheno, geno = "v";
    for (int i = 0; i < n; i++) {
        pheno += "id" + std::to_string(i) + "\t" + num(i + 0.01 * ((i * 7) % 5)) + "\n";
        geno += i < 7 ? "\t0" : i < 14 ? "\t1" : "\t2";
    }
    dir.write("pheno.txt", pheno);
    dir.write("geno.txt", geno + "\n");
    dir.write("mapping.txt", "GENE_T\tv\n");
    const CliResult run = run_cli({"-pfile", "pheno.txt", "-gfile", "geno.txt", "-mfile", "mapping.txt", "-com", "0.05",
                                   "-MAF", "0.5", "-msglog", "msg.log", "-resample", "1000000"},
                                  dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string p = pvalue_text(1.0 / 1000001);
    EXPECT_EQ(fields(dir.read("com.out"))["v"]["P-value_R"], p);
    auto gene = fields(dir.read("rare.out"))["GENE_T"];
    for (const char *col : {"MB_R", "VT_R", "EREC_R"}) EXPECT_EQ(gene[col], p) << col;
    std::string warnings =
        "SNP v Warning: The resampling p-value <1e-4 after 1 million resamples, so the p-value may not be accurate.\n";
    for (const char *col : {"T1", "T5"}) {
        EXPECT_EQ(gene[std::string(col) + "_R"], "NA") << col;
        warnings += std::string("GENE GENE_T Warning: Variance estimate=0 for observed ") + col +
                    " test statistic, so the p-value cannot be calculated.\n";
    }
    // One warning per test, in the order MB, VT, EREC.
    for (const char *t : {"MB", "VT", "EREC"})
        warnings += std::string("GENE GENE_T Warning: The resampling p-value of ") + t +
                    " test<1e-4 after 1 million resamples, so the p-value may not be accurate.\n";
    EXPECT_EQ(dir.read("msg.log"), warnings);
}

// The first bootstrap trait of t that no logistic model fits: without a case or a control,
// or with its cases and controls separated by the covariates, so that the fit runs off to
// an information matrix of zeros. -1 when the first 1,000 all fit.
struct Unfittable {
    long s = -1;
    bool one_class = false;
};

Unfittable first_unfittable(const PhenoData &t)
{
    RefResampler ref(t);
    Unfittable u;
    for (long s = 0; s < 1000 && u.s < 0; s++) {
        try {
            ref.draw(s);
        } catch (const RefOneClass &) {
            u = {s, true};
        } catch (const kovra::Error &) {
            u = {s, false};
        }
    }
    return u;
}

// The run stops at such a trait with one line that names the resample, after the console
// text and the rows of what came before.
void expect_stop_at(const CliResult &run, const Unfittable &u)
{
    EXPECT_EQ(run.status, 1);
    const std::string line =
        "Error: Resampled trait " + std::to_string(u.s) +
        (u.one_class ? " has no case or no control, so the logistic null model cannot be refitted to it.\n"
                     : " is separated by the covariates, so the logistic null model cannot be refitted to it.\n");
    EXPECT_EQ(run.err, line);  // standard output is not a terminal
    EXPECT_NE(run.out.find(line + "\nKOVRA was stopped due to error(s) listed above.\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("Error:"), run.out.rfind("Error:"));
}

// One case among 40 subjects with a covariate: a bootstrap trait soon has no case at all.
// GENE_A has no test to resample (recessive scores of heterozygous carriers only) and so
// draws nothing; GENE_B stops the run, whose unfinished gene file is then removed.
TEST(Resampling, BootstrapWithoutCaseStopsTheRun)
{
    const int n = 40;
    PhenoData t = make_trait(31, n, 2, true);
    for (int i = 0; i < n; i++) t.y[i] = i == 5 ? 1.0 : 0.0;
    const Unfittable u = first_unfittable(t);
    ASSERT_TRUE(u.s >= 0 && u.one_class);

    ScratchDir dir("resampling");
    Column k1(n, 0.0), k2(n, 0.0), h1(n, 0.0);
    k1[1] = k2[2] = 1, h1[5] = 2, h1[6] = 1;
    dir.write("pheno.txt", phenotype_text(t));
    dir.write("geno.txt", genotype_line("k1", k1) + genotype_line("k2", k2) + genotype_line("h1", h1));
    dir.write("mapping.txt", "GENE_A\tk1\nGENE_A\tk2\nGENE_B\th1\n");
    const CliResult run = run_cli({"-pfile", "pheno.txt", "-gfile", "geno.txt", "-mfile", "mapping.txt", "-recessive",
                                   "-MAC", "1", "-resample", "-1"},
                                  dir.path());
    expect_stop_at(run, u);
    EXPECT_FALSE(dir.exists("rare.out"));
    EXPECT_FALSE(dir.exists("rare.out.incomplete"));
}

// Eight subjects with a covariate: a bootstrap trait with cases and controls that the
// covariate separates has no logistic maximum either.
TEST(Resampling, SeparatedBootstrapStopsTheRun)
{
    const double y[8] = {1, 0, 1, 0, 1, 0, 0, 1}, cov[8] = {0.5, 1.1, -0.4, 0.9, -1.2, 0.3, 2.0, -0.7};
    PhenoData t;
    t.NROW = 8, t.NCOL = 2, t.BINARY_Y = 1;
    t.y = DVec(0, 7);
    t.z = DMat(0, 7, 0, 1);
    for (int i = 0; i < 8; i++) t.y[i] = y[i], t.z[i][0] = 1, t.z[i][1] = cov[i];
    const Unfittable u = first_unfittable(t);
    ASSERT_TRUE(u.s >= 0 && !u.one_class);

    ScratchDir dir("resampling");
    dir.write("pheno.txt", phenotype_text(t));
    dir.write("geno.txt", "v\t0\t1\t2\t1\t0\t2\t2\t1\n");
    const CliResult run = run_cli({"-pfile", "pheno.txt", "-gfile", "geno.txt", "-com", "0.05", "-noRare",
                                   "-resample", "-1"},
                                  dir.path());
    expect_stop_at(run, u);
    EXPECT_FALSE(dir.exists("com.out"));
    EXPECT_FALSE(dir.exists("com.out.incomplete"));
}

} // namespace
