#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "burden/burden.h"
#include "support/dense_burden.h"
#include "burden/reference.h"
#include "numeric/error.h"
#include "numeric/matrix.h"

namespace {

// The program's genotype matrix: missing = -1.
DMat to_matrix(const Genotypes &g)
{
    const long N = static_cast<long>(g.size()), K = static_cast<long>(g[0].size());
    DMat x(0, N - 1, 0, K - 1);
    for (long i = 0; i < N; i++)
        for (long j = 0; j < K; j++) x[i][j] = std::isnan(g[i][j]) ? -1.0 : g[i][j];
    return x;
}

struct StepResult {
    int flag = 0;
    DMat S, x;
    std::vector<double> q;
    std::vector<int> mac;
};

StepResult run_step(int model, const Genotypes &g, const std::vector<double> &maf, int maf_flag,
                    double MAF_UB, int MAC_LB)
{
    const int N = static_cast<int>(g.size()), K = static_cast<int>(maf.size());
    StepResult r;
    r.x = to_matrix(g);
    DMat x0(0, N - 1, 0, K - 1);
    r.S = DMat(0, 2, 0, N - 1);
    for (int t = 0; t < 3; t++)
        for (int i = 0; i < N; i++) r.S[t][i] = -7; // shows which rows were written
    r.q.assign(K, 0);
    r.mac.assign(3, -7);
    r.flag = burden_step(model, N, K, r.x, x0, r.S, MAF_UB, MAC_LB, maf.data(), maf_flag, r.q.data(),
                         r.mac.data());
    for (int i = 0; i < N; i++)
        for (int j = 0; j < K; j++) EXPECT_EQ(x0[i][j], std::isnan(g[i][j]) ? -1.0 : g[i][j]);
    return r;
}

// Uniform in [0, 1) from the raw 32-bit stream, the same on every platform.
double uniform(std::mt19937 &gen) { return gen() / 4294967296.0; }

// A gene of K variants with MAFs drawn from values on and around the T1/T5 limits, genotypes
// 0/1/2 at roughly twice the MAF (dosages for the additive and dominant models), and about
// one genotype in ten missing.
void random_gene(std::mt19937 &gen, int model, int N, int K, Genotypes &g, std::vector<double> &maf)
{
    const double mafs[] = {0.002, 0.0099, 0.01, 0.02, 0.0499, 0.05, 0.03};
    maf.resize(K);
    for (int j = 0; j < K; j++) maf[j] = mafs[gen() % 7];
    g.assign(N, std::vector<double>(K));
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < K; j++) {
            const double u = uniform(gen);
            double v = u < 0.1 ? NAN : u < 0.3 ? 1 : u < 0.35 ? 2 : 0;
            if (model != 3 && v == 1 && gen() % 4 == 0) v = 0.25 + 1.5 * uniform(gen);
            g[i][j] = v;
        }
    }
}

// The working matrix left for the later tests, from the raw genotypes and the frequencies.
double recoded(int model, double raw, double q)
{
    if (std::isnan(raw)) return model == 1 ? 2 * (1 - q) : model == 2 ? 1 - q * q : (1 - q) * (1 - q);
    if (model == 1) return raw;
    if (model == 2) return raw > 0 ? 1.0 : 0.0;
    return raw >= 2 ? 1.0 : 0.0;
}

} // namespace

TEST(BurdenScores, RandomGenesMatchDefinitions)
{
    std::mt19937 gen(20240611);
    int flagged = 0, zeroed = 0, scored = 0;
    for (int model = 1; model <= 3; model++) {
        for (int rep = 0; rep < 40; rep++) {
            const int N = 30 + static_cast<int>(gen() % 20), K = 1 + static_cast<int>(gen() % 6);
            const int MAC_LB = rep % 4 == 0 ? 1 : rep % 4 == 1 ? 5 : rep % 4 == 2 ? 12 : 40;
            const int maf_flag = rep % 2;
            Genotypes g;
            std::vector<double> maf;
            random_gene(gen, model, N, K, g, maf);
            SCOPED_TRACE(testing::Message() << "model " << model << " rep " << rep);

            const ReferenceBurden ref = reference_burden(model, g, maf, maf_flag == 1, 0.05, MAC_LB);
            const StepResult got = run_step(model, g, maf, maf_flag, 0.05, MAC_LB);
            const int F = model == 1 ? 3 : 2;
            ASSERT_EQ(got.flag, ref.untestable ? 1 : 0);
            for (int t = 0; t < F; t++) EXPECT_EQ(got.mac[t], ref.mac[t]) << "test " << t;
            for (int j = 0; j < K; j++) {
                double alleles = 0, seen = 0;
                for (int i = 0; i < N; i++)
                    if (!std::isnan(g[i][j])) alleles += g[i][j], seen += 2;
                EXPECT_NEAR(got.q[j], 1 - alleles / seen, 1e-15);
            }
            if (ref.untestable) {
                flagged++;
                for (int t = 0; t < 3; t++) EXPECT_EQ(got.S[t][0], -7); // S untouched
                continue;
            }
            for (int t = 0; t < F; t++) {
                bool all_zero = true;
                for (int i = 0; i < N; i++) {
                    EXPECT_NEAR(got.S[t][i], ref.S[t][i], 1e-12 * (1 + std::fabs(ref.S[t][i])))
                        << "test " << t << " subject " << i;
                    all_zero = all_zero && ref.S[t][i] == 0;
                }
                zeroed += all_zero;
                scored++;
            }
            if (model != 1) {
                EXPECT_EQ(got.S[2][0], -7); // no MB row outside the additive model
            }
            for (int i = 0; i < N; i++)
                for (int j = 0; j < K; j++) EXPECT_NEAR(got.x[i][j], recoded(model, g[i][j], got.q[j]), 1e-15);
        }
    }
    // The draws reach every branch: untestable genes, zeroed rows and real scores.
    EXPECT_GT(flagged, 5);
    EXPECT_GT(zeroed, 5);
    EXPECT_GT(scored, 50);
}

TEST(BurdenScores, LimitsAndMacBound)
{
    // Variant 0 has maf exactly 0.01: it counts towards T1_MAC but not the T1 score.
    // Variant 1 (maf 0.03) belongs to T5 only; variant 2 (maf 0.005) to T1 and T5.
    const Genotypes g = {{1, 0, 0}, {0, 1, 0}, {0, 2, 1}, {0, 0, 0}};
    const std::vector<double> maf = {0.01, 0.03, 0.005};
    struct Case {
        int model, MAC_LB;
        std::vector<std::vector<double>> S; // T1, T5 (, MB)
        std::vector<int> mac;
    } cases[] = {
        // T1 carries one allele: kept with MAC_LB 1, zeroed with MAC_LB 2 while T5 stays.
        {1, 1, {{0, 0, 1, 0}, {1, 1, 3, 0}}, {2, 3, 3}},
        {1, 2, {{0, 0, 0, 0}, {1, 1, 3, 0}}, {2, 3, 3}},
        {2, 2, {{0, 0, 0, 0}, {1, 1, 1, 0}}, {2, 3}},
        // The bound is strict: exactly MAC_LB alleles (5 for T5 and the gene) are enough.
        {1, 5, {{0, 0, 0, 0}, {1, 1, 3, 0}}, {2, 3, 3}},
        // Recessive: subject 2 has 2 + 1 alleles; the raw count includes variant 0 at 0.01.
        {3, 1, {{0, 0, 0, 0}, {0, 0, 1, 0}}, {0, 1}},
        // The gene carries 1 + 3 + 1 = 5 alleles: MAC_LB 6 makes it untestable.
        {1, 6, {}, {2, 3, 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "model " << c.model << " MAC_LB " << c.MAC_LB);
        const StepResult r = run_step(c.model, g, maf, 0, 0.05, c.MAC_LB);
        EXPECT_EQ(r.flag, c.S.empty() ? 1 : 0);
        for (size_t t = 0; t < c.S.size(); t++)
            for (int i = 0; i < 4; i++) EXPECT_EQ(r.S[t][i], c.S[t][i]) << t << " " << i;
        for (size_t t = 0; t < c.mac.size(); t++) EXPECT_EQ(r.mac[t], c.mac[t]) << t;
    }

    // Every variant above MAF_UB: untestable whatever MAC_LB says.
    EXPECT_EQ(run_step(1, g, maf, 0, 0.004, 0).flag, 1);
    EXPECT_EQ(run_step(2, g, maf, 0, 0.004, 0).flag, 1);
}

TEST(BurdenScores, MadsenBrowningWeight)
{
    // 100 subjects, 3 counted alleles: with the in-sample frequency r = (1 + 3) / (200 + 2);
    // with the map's MAF column r is that MAF.
    Genotypes g(100, std::vector<double>{0});
    g[0][0] = 2, g[1][0] = 1;
    const double r_sample = 4.0 / 202;
    EXPECT_NEAR(run_step(1, g, {0.004}, 1, 0.05, 1).S[2][0], 2 / std::sqrt(r_sample * (1 - r_sample)), 1e-12);
    EXPECT_NEAR(run_step(1, g, {0.004}, 0, 0.05, 1).S[2][1], 1 / std::sqrt(0.004 * 0.996), 1e-12);
}

TEST(BurdenScores, MissingGenotypeProbabilities)
{
    // Variant 0: one allele among the 50 observed subjects, so q = 1 - 1/100 = 0.99;
    // subject 50 is missing there and carries nothing at variant 1.
    const double q = 0.99;
    Genotypes g(51, std::vector<double>{0, 0});
    g[0][0] = 1;
    g[1][1] = 1;
    g[50][0] = NAN;
    const std::vector<double> maf = {0.005, 0.005};
    // Dominant, one missing T1 genotype and no observed carrier: 1 - q^2.
    EXPECT_NEAR(run_step(2, g, maf, 0, 0.05, 1).S[0][50], 1 - q * q, 1e-15);

    // Recessive, one observed allele and one missing genotype: 1 - q^2.
    Genotypes h = g;
    h[50][1] = 1;
    EXPECT_NEAR(run_step(3, h, maf, 0, 0.05, 1).S[0][50], 1 - q * q, 1e-15);

    // Recessive, no observed allele and two missing genotypes (variant 1 then has q = 0.99 too).
    Genotypes m = g;
    m[50][1] = NAN;
    const double two = 1 - std::pow(q, 4) - 2 * (2 * 0.01 * q * q * q);
    EXPECT_NEAR(run_step(3, m, maf, 0, 0.05, 1).S[0][50], two, 1e-15);

    const double qs[2] = {0.99, 0.99};
    EXPECT_NEAR(getS_REC_impute(1, 1, qs), 1 - q * q, 1e-15);
    EXPECT_NEAR(getS_REC_impute(0, 2, qs), two, 1e-15);
    EXPECT_NEAR(getS_REC_impute(0, 1, qs), 0.01 * 0.01, 1e-15); // both alleles of one genotype
}

TEST(BurdenScores, RecessiveDosageStopsTheRun)
{
    // An observed dosage sum below 2 that is not a whole number has no imputation rule.
    const Genotypes g = {{0.7, NAN}, {1, 0}, {0, 1}, {2, 0}};
    try {
        run_step(3, g, {0.005, 0.005}, 0, 0.05, 1);
        FAIL() << "the recessive imputation accepted a dosage";
    } catch (const kovra::Error &e) {
        EXPECT_EQ(e.text, "Only type=0 or 1 is acceptable\n");
        EXPECT_FALSE(e.stop_message);
        EXPECT_NE(e.out, kovra::ErrorOut::error_stream);
    }
}

TEST(BurdenScores, CarrierCounts)
{
    struct Case {
        int model;
        Genotypes g;
        double thresh;
        double carriers;
    } cases[] = {
        {1, {{2, 2}, {0, 0}, {1, 0}}, 0.05, 2},    // carriers, not alleles
        {2, {{0.9, 0}, {NAN, 0}, {0, 1}}, 0.05, 1}, // a dosage below 1 and a missing never count
        {1, {{1, 0}, {0, 1}}, 0.01, 1},             // variant 1 (maf 0.02) is above the limit
        {1, {{1, 0}, {0, 1}}, 0.02, 2},             // ... and inclusive at it
        {3, {{1, 1}, {2, 0}, {1, 0.05}, {1.5, 0.6}, {NAN, 2}}, 1.0, 4},
    };
    const double maf[2] = {0.005, 0.02};
    for (const auto &c : cases) {
        const DMat x0 = to_matrix(c.g);
        EXPECT_EQ(burdenMAC(c.model, static_cast<int>(c.g.size()), 2, x0, maf, c.thresh), c.carriers)
            << "model " << c.model << " thresh " << c.thresh;
    }
}

TEST(BurdenScores, VariantWithoutObservedGenotypeAddsNothing)
{
    // A variant with every genotype missing must not turn the scores of the gene into NaN.
    const Genotypes with = {{1, NAN}, {0, NAN}, {2, NAN}, {0, NAN}};
    const Genotypes without = {{1}, {0}, {2}, {0}};
    for (int model = 1; model <= 3; model++) {
        const StepResult a = run_step(model, with, {0.005, 0.005}, 0, 0.05, 1);
        const StepResult b = run_step(model, without, {0.005}, 0, 0.05, 1);
        ASSERT_EQ(a.flag, 0);
        for (int t = 0; t < (model == 1 ? 3 : 2); t++)
            for (int i = 0; i < 4; i++) EXPECT_EQ(a.S[t][i], b.S[t][i]) << model << " " << t << " " << i;
        for (int i = 0; i < 4; i++) EXPECT_TRUE(std::isfinite(a.x[i][1]));
    }
}
