// The SKAT, VT and customized-weight steps of whole runs against an independent computation:
// seeded data sets are written to files and run, and the three score logs, the SKAT_P, VT_P
// and MAX_P columns and the gene stage's console text are compared with the statistics
// computed in matrix form from the raw genotypes (support/set_reference.h).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/burden_codes.h"
#include "support/cli.h"
#include "support/printed.h"
#include "support/score_reference.h"
#include "support/set_reference.h"
#include "support/table.h"

namespace {

constexpr long N = 600;

struct Variant {
    std::string name;
    std::vector<double> g;  // -1 missing
};

// A gene: its variants (indices into the genotype file, in file order), their threshold flags
// for a 4-column map, and its weight sets ([set][variant]; none: absent from the weight file).
struct Gene {
    std::string name;
    std::vector<int> variants;
    std::vector<int> flags;
    Columns weights;
};

struct DataSet {
    PhenoData trait;
    std::vector<Variant> variants;
    std::vector<Gene> genes;  // sorted by name, as the program walks them
};

struct Scenario {
    const char *name;
    bool binary;
    long D;
    int map_cols;
    int model;
    int MAC_LB;  // the value in force
    std::vector<std::string> args;
    bool weights;
};

Variant carriers(std::mt19937 &r, const std::string &name, int het, int hom, int miss)
{
    Variant v{name, std::vector<double>(N, 0.0)};
    std::set<long> taken;
    auto place = [&](int n, double value) {
        while (n > 0) {
            const long i = static_cast<long>(r() % N);
            if (taken.insert(i).second) v.g[i] = value, n--;
        }
    };
    place(het, 1);
    place(hom, 2);
    place(miss, -1);
    return v;
}

// GENE_A: two variants of one MAF, missing genotypes; two weight sets.
// GENE_B: three variants of two carriers each: not one passes a MAC bound of 3 for SKAT, while
//         the burden over all of them does; three weight sets, one all zero, one negative.
// GENE_C: twenty variants of homozygous carriers, every one a threshold that qualifies: no
//         VT p-value; no weights.
DataSet make_data(uint64_t seed, const Scenario &s)
{
    DataSet d;
    d.trait = make_trait(seed, N, s.D, s.binary);
    std::mt19937 r(static_cast<uint32_t>(seed));
    auto &V = d.variants;
    V.push_back(carriers(r, "a1", 2, 0, 0));
    V.push_back(carriers(r, "a2", 2, 0, 0));
    V.push_back(carriers(r, "a3", 5, 0, 4));
    V.push_back(carriers(r, "a4", 8, 1, 0));
    V.push_back(carriers(r, "b1", 2, 0, 1));
    V.push_back(carriers(r, "b2", 2, 0, 2));
    V.push_back(carriers(r, "b3", 2, 0, 3));
    Gene A{"GENE_A", {0, 1, 2, 3}, {1, 1, 0, 1}, {{1, 1, 1, 1}, {0.5, 2, 0, 3}}};
    Gene B{"GENE_B", {4, 5, 6}, {1, 1, 1}, {{1, 2, 3}, {0, 0, 0}, {-1, 1, 2}}};
    Gene C{"GENE_C", {}, {}, {}};
    for (int c = 0; c < 20; c++) {
        C.variants.push_back(static_cast<int>(V.size()));
        C.flags.push_back(1);
        V.push_back(carriers(r, "c" + std::to_string(c + 10), 0, 5 + c, 0));
    }
    d.genes = {A, B, C};
    // A quantitative trait carries an effect of GENE_A's carriers: SKAT, VT and MAX p-values
    // between 1e-4 and 1e-3, where the maximum test's accuracy rests on its second stage.
    if (!s.binary)
        for (long i = 0; i < N; i++) d.trait.y[i] += 2.0 * (std::fmax(V[2].g[i], 0) + std::fmax(V[3].g[i], 0));
    return d;
}

double sample_maf(const std::vector<double> &g)
{
    double sum = 0, n = 0;
    for (double x : g)
        if (x >= 0) sum += x, n++;
    return sum / (2 * n);
}

std::string num(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

std::string fmt(const char *f, double x)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, f, x);
    return buf;
}

// The map lists each gene's variants in reverse: the program orders them as the genotype file.
void write_files(const DataSet &d, const Scenario &s, const ScratchDir &dir)
{
    std::string pheno, geno, map, wfile;
    for (long i = 0; i < N; i++) {
        pheno += "id" + std::to_string(i) + "\t" + num(d.trait.y[i]);
        for (long c = 1; c < d.trait.NCOL; c++) pheno += "\t" + num(d.trait.z[i][c]);
        pheno += "\n";
    }
    for (const auto &v : d.variants) {
        geno += v.name;
        for (double x : v.g) geno += x < 0 ? "\tNA" : "\t" + num(x);
        geno += "\n";
    }
    for (const auto &gene : d.genes)
        for (size_t j = gene.variants.size(); j-- > 0;) {
            const Variant &v = d.variants[gene.variants[j]];
            map += gene.name + "\t" + v.name;
            if (s.map_cols >= 3) map += "\t" + num(sample_maf(v.g));
            if (s.map_cols == 4) map += "\t" + std::to_string(gene.flags[j]);
            map += "\n";
        }
    for (const auto &gene : d.genes)
        for (size_t j = 0; j < gene.variants.size() && !gene.weights.empty(); j++) {
            wfile += gene.name + " " + d.variants[gene.variants[j]].name;
            for (const auto &set : gene.weights) wfile += " " + num(set[j]);
            wfile += "\n";
        }
    dir.write("pheno.txt", pheno);
    dir.write("geno.txt", geno);
    dir.write("mapping.txt", map);
    dir.write("wfile.txt", wfile);
}

// One score set as the logs show it, with its p-value (> 1: not computed).
struct SetRef {
    RefSet set;
    std::vector<int> mac;
    double p = 99;
};

struct GeneRef {
    std::vector<std::string> snp;
    std::vector<double> maf, thresh;
    SetRef skat, vt, multi;
};

// The working matrix the burden step leaves for SKAT, one column.
std::vector<double> recoded(int model, std::vector<double> g)
{
    const double q = 1 - sample_maf(g);
    for (double &x : g) {
        if (model == 1 && x < 0) x = 2 * (1 - q);
        if (model == 2) x = x < -0.1 ? 1 - q * q : x > 0 ? 1.0 : x;
        if (model == 3) x = x < -0.1 ? (1 - q) * (1 - q) : x >= 2 ? 1.0 : 0.0;
    }
    return g;
}

// VT thresholds: the flagged MAFs of a 4-column map; otherwise the distinct MAFs in gene order
// whose burden carriers reach MAC_LB (at most 20 in these genes, so none is merged).
std::vector<double> thresholds(const Scenario &s, const Gene &gene, const Columns &x0, const std::vector<double> &maf)
{
    std::vector<double> t;
    if (s.map_cols == 4) {
        for (size_t j = 0; j < maf.size(); j++)
            if (gene.flags[j]) t.push_back(maf[j]);
        return t;
    }
    auto carriers_at = [&](double th) {
        int c = 0;
        for (const auto &row : x0) c += ref_vt_carrier(s.model, row, maf, th);
        return c;
    };
    if (carriers_at(1.0) < s.MAC_LB) return t;
    for (size_t j = 0; j < maf.size(); j++)
        if (std::find(maf.begin(), maf.begin() + j, maf[j]) == maf.begin() + j && carriers_at(maf[j]) >= s.MAC_LB)
            t.push_back(maf[j]);
    EXPECT_LE(t.size(), 20u);
    return t;
}

SetRef score_set(const RefNull &nm, const Columns &cols, std::vector<int> mac, int MAC_LB)
{
    SetRef r{ref_score_set(nm, cols, mac, MAC_LB), std::move(mac)};
    return r;
}

GeneRef gene_reference(const DataSet &d, const Scenario &s, const Gene &gene, const RefNull &nm)
{
    GeneRef r;
    Columns raw;
    std::vector<double> q;
    for (int v : gene.variants) {
        r.snp.push_back(d.variants[v].name);
        raw.push_back(d.variants[v].g);
        r.maf.push_back(sample_maf(raw.back()));
        q.push_back(1 - r.maf.back());
    }
    const size_t K = raw.size();
    const Columns x0 = transpose(raw);

    Columns x;
    std::vector<int> mac;
    for (const auto &g : raw) {
        x.push_back(recoded(s.model, g));
        mac.push_back(static_cast<int>(std::count_if(x.back().begin(), x.back().end(), [](double v) { return v >= 1; })));
    }
    r.skat = score_set(nm, x, mac, s.MAC_LB);
    if (r.skat.set.n_inf > 0) {
        std::vector<double> w;
        for (double m : r.maf) w.push_back(std::pow(25 * std::pow(1 - m, 24), 2));
        r.skat.p = ref_skat_pvalue(r.skat.set.U, r.skat.set.cov, w);
    }

    r.thresh = thresholds(s, gene, x0, r.maf);
    if (!r.thresh.empty()) {
        Columns S(r.thresh.size(), std::vector<double>(N));
        std::vector<int> tmac(r.thresh.size(), 0);
        for (size_t j = 0; j < r.thresh.size(); j++)
            for (long i = 0; i < N; i++) {
                S[j][i] = ref_vt_code(s.model, x0[i], r.maf, q, r.thresh[j]);
                tmac[j] += ref_vt_carrier(s.model, x0[i], r.maf, r.thresh[j]);
            }
        r.vt = score_set(nm, S, tmac, s.MAC_LB);
        if (r.vt.set.n_inf >= 1 && r.vt.set.n_inf <= 19) r.vt.p = ref_max_pvalue(r.vt.set.U, r.vt.set.cov);
    }

    if (s.weights && !gene.weights.empty()) {
        Columns S(gene.weights.size(), std::vector<double>(N, 0.0));
        std::vector<int> wmac(gene.weights.size(), 0);
        for (size_t k = 0; k < gene.weights.size(); k++)
            for (long i = 0; i < N; i++) {
                bool carrier = false;
                for (size_t j = 0; j < K; j++) {
                    const double g = raw[j][i], w = gene.weights[k][j];
                    S[k][i] += (g < -0.1 ? 2 * (1 - q[j]) : g) * w;
                    carrier = carrier || (w > 0 && g > 0.1);
                }
                wmac[k] += carrier;
            }
        r.multi = score_set(nm, S, wmac, s.MAC_LB);
        if (r.multi.set.n_inf >= 1 && r.multi.set.n_inf <= 19) r.multi.p = ref_max_pvalue(r.multi.set.U, r.multi.set.cov);
    }
    return r;
}

// A number printed with `f` ("%.9E", "%E"): the text is what the format makes of its value.
void expect_format(const std::string &text, const char *f)
{
    EXPECT_EQ(text, fmt(f, std::strtod(text.c_str(), nullptr))) << f;
}

// One gene's block of a score log from line `at` on: per column the leading fields, the
// carrier count, the score and the lower triangle of the covariance row, "0" above it.
void expect_log_block(const std::vector<std::vector<std::string>> &rows, size_t &at,
                      const std::vector<std::vector<std::string>> &lead, const SetRef &r)
{
    const size_t K = lead.size();
    const RefSet &set = r.set;
    for (size_t i = 0; i < K; i++, at++) {
        ASSERT_LT(at, rows.size());
        const std::vector<std::string> &f = rows[at];
        SCOPED_TRACE(f[0] + " line " + std::to_string(i));
        const size_t n = lead[i].size();
        ASSERT_EQ(f.size(), n + 2 + K);
        EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + n), lead[i]);
        EXPECT_EQ(f[n], std::to_string(r.mac[i]));
        const double si = std::sqrt(set.cov[i][i]);
        expect_format(f[n + 1], "%.9E");
        EXPECT_TRUE(printed_near(f[n + 1], set.U[i], 9, 1e-8 * (std::fabs(set.U[i]) + si)));
        for (size_t j = 0; j < K; j++) {
            const std::string &c = f[n + 2 + j];
            if (j > i) {
                EXPECT_EQ(c, "0") << j;
                continue;
            }
            expect_format(c, "%.9E");
            const double tol = 1e-8 * (std::fabs(set.cov[i][j]) + si * std::sqrt(set.cov[j][j]));
            EXPECT_TRUE(printed_near(c, set.cov[i][j], 9, tol)) << j;
        }
    }
}

// A p-value column: "NA" when not computed, else the reference within `tol` beyond the print.
void expect_pvalue(const std::string &text, double ref, double tol)
{
    if (ref > 1) {
        EXPECT_EQ(text, "NA");
        return;
    }
    expect_format(text, "%.4E");
    EXPECT_TRUE(printed_near(text, ref, 4, tol));
}

// What the gene stage printed: the console between the START banner and the END banner.
std::string gene_stage_console(const std::string &out)
{
    size_t from = out.find("START KOVRA TEST");
    from = out.find('\n', out.find('\n', from) + 1) + 1;  // past the banner and its time line
    from = out.find('\n', from) + 1;                      // the time text ends in its own newline
    return out.substr(from, out.find("\n*----------------- END KOVRA TEST") - from);
}

void check_scenario(const Scenario &s, uint64_t seed)
{
    SCOPED_TRACE(s.name);
    const DataSet d = make_data(seed, s);
    ScratchDir dir("gene_tests");
    write_files(d, s, dir);
    std::vector<std::string> args = {"-pfile", "pheno.txt", "-gfile", "geno.txt", "-mfile", "mapping.txt"};
    args.insert(args.end(), s.args.begin(), s.args.end());
    const CliResult run = run_cli(args, dir.path());
    ASSERT_EQ(run.status, 0) << run.out << run.err;

    const std::vector<double> beta = s.binary ? ref_logistic_as_fitted(d.trait) : ref_null_coefficients(d.trait);
    const RefNull nm = ref_null_model(d.trait, beta);
    std::vector<GeneRef> refs;
    for (const Gene &g : d.genes) refs.push_back(gene_reference(d, s, g, nm));

    const auto skat = table_of(dir.read("skat.log")), vt = table_of(dir.read("vt.log"));
    const auto multi = table_of(s.weights ? dir.read("multi.log") : "");
    const auto rare = table_of(dir.read("rare.out"));
    ASSERT_EQ(rare.size(), d.genes.size() + 1);
    const std::vector<std::string> &header = rare[0];
    auto column = [&](const char *name) { return std::find(header.begin(), header.end(), name) - header.begin(); };
    EXPECT_EQ(column("MAX_P") < static_cast<long>(header.size()), s.weights);

    size_t at_skat = 0, at_vt = 0, at_multi = 0;
    std::string console;
    for (size_t k = 0; k < d.genes.size(); k++) {
        const std::string &gene = d.genes[k].name;
        const GeneRef &r = refs[k];
        SCOPED_TRACE(gene);
        std::vector<std::vector<std::string>> lead;
        for (size_t i = 0; i < r.snp.size(); i++) lead.push_back({gene, r.snp[i], fmt("%E", r.maf[i])});
        expect_log_block(skat, at_skat, lead, r.skat);
        lead.clear();
        for (double t : r.thresh) lead.push_back({gene, fmt("%E", t)});
        expect_log_block(vt, at_vt, lead, r.vt);
        lead.assign(s.weights ? d.genes[k].weights.size() : 0, {gene});
        expect_log_block(multi, at_multi, lead, r.multi);

        const std::vector<std::string> &row = rare[k + 1];
        ASSERT_EQ(row.size(), header.size());
        EXPECT_EQ(row[0], gene);
        // Davies' accuracy; the maximum test's accuracy of its stage (0.01, then p / 100).
        expect_pvalue(row[column("SKAT_P")], r.skat.p, 1e-8);
        expect_pvalue(row[column("VT_P")], r.vt.p, r.vt.p < 0.1 ? r.vt.p / 100 : 0.01);
        if (s.weights) expect_pvalue(row[column("MAX_P")], r.multi.p, r.multi.p < 0.1 ? r.multi.p / 100 : 0.01);
        if (r.skat.set.n_inf > 0) console += "\n";
    }
    EXPECT_EQ(at_skat, skat.size());
    EXPECT_EQ(at_vt, vt.size());
    EXPECT_EQ(at_multi, multi.size());
    EXPECT_EQ(gene_stage_console(run.out), console);
}

} // namespace

// Both traits, 0 to 3 covariates, the three map forms and genetic models, MAC bounds that make
// whole genes non-informative for one test and not for another.
TEST(GeneTests, ScoreLogsAndPvaluesMatchIndependentComputation)
{
    const Scenario scenarios[] = {
        {"quantitative, 2 covariates, 2-column map, additive, weights", false, 3, 2, 1, 1, {"-wfile", "wfile.txt"}, true},
        {"binary, 1 covariate, 4-column map, dominant, MAC 3", true, 2, 4, 2, 3, {"-dominant", "-MAC", "3"}, false},
        {"quantitative, no covariate, 3-column map, recessive", false, 1, 3, 3, 1, {"-recessive"}, false},
        {"binary, 3 covariates, 2-column map, additive, weights", true, 4, 2, 1, 5, {"-wfile", "wfile.txt"}, true},
    };
    uint64_t seed = 31;
    for (const auto &s : scenarios) check_scenario(s, seed++);
}
