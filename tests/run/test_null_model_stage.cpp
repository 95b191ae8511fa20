// The null-model stage: the fit and the standardized-trait pieces that resampling reads, the
// logistic warning, and the checks that stop a run whose trait or covariates admit no test.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "support/case_name.h"
#include "run/stages.h"
#include "support/score_reference.h"

namespace {

class QuantitativeNullStage : public testing::TestWithParam<long> {};

TEST_P(QuantitativeNullStage, StandardizedTraitForResampling)
{
    const long D = GetParam(), N = 90;
    PhenoData ph = make_trait(31 + D, N, D, false);
    NullModel plain, nm;
    EXPECT_EQ(fit_null_model(ph, 0, plain), 0);
    EXPECT_EQ(fit_null_model(ph, 1, nm), 0);
    EXPECT_EQ(plain.scaleY.get(), nullptr); // only with resampling

    // The observed-trait fit is the same with resampling on, and Iz depends on z alone.
    EXPECT_EQ(nm.SigmaSQ, plain.SigmaSQ);
    for (long i = 0; i < N; i++) EXPECT_EQ(nm.centerY[i], plain.centerY[i]);
    for (long j = 0; j < D; j++)
        for (long k = 0; k < D; k++) EXPECT_EQ(nm.Iz[j][k], plain.Iz[j][k]);

    double m = 0.0, ss = 0.0, ym = 0.0, yss = 0.0;
    for (long i = 0; i < N; i++) m += nm.scaleY[i] / N, ym += ph.y[i] / N;
    for (long i = 0; i < N; i++) {
        ss += nm.scaleY[i] * nm.scaleY[i] / N;
        yss += (ph.y[i] - ym) * (ph.y[i] - ym) / N;
        EXPECT_NEAR(nm.RY[i], nm.centerY_scale[i], 1e-12);
        EXPECT_NEAR(nm.addZ[i] + nm.RY[i], nm.scaleY[i], 1e-12);
    }
    EXPECT_NEAR(m, 0.0, 1e-12);
    EXPECT_NEAR(ss, 1.0, 1e-12); // standard deviation with divisor N
    EXPECT_NEAR(nm.SigmaSQ_scale, plain.SigmaSQ / yss, 1e-12);

    // Intercept only: the fixed coefficient is the mean of scaleY; otherwise untouched here.
    if (D == 1)
        EXPECT_NEAR(nm.mleZ[0], m, 1e-15);
    else
        for (long d = 0; d < D; d++) EXPECT_EQ(nm.mleZ[d], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Covariates, QuantitativeNullStage, testing::Values(1L, 3L), CovariateCount());

TEST(BinaryNullStage, CoefficientsAndFittedProbabilities)
{
    // Intercept only: the closed-form log odds replaces the fitted intercept.
    PhenoData one = make_trait(41, 50, 1, true);
    NullModel a;
    EXPECT_EQ(fit_null_model(one, 0, a), 0);
    double ybar = 0.0;
    for (long i = 0; i < 50; i++) ybar += one.y[i];
    ybar /= 50;
    EXPECT_EQ(a.mleZ[0], std::log(ybar / (1 - ybar)));

    // With covariates the fitted probabilities come from the same fit as the residuals.
    PhenoData three = make_trait(42, 120, 3, true);
    NullModel b;
    EXPECT_EQ(fit_null_model(three, 0, b), 0);
    for (long i = 0; i < 120; i++) {
        EXPECT_NEAR(b.centerY[i], three.y[i] - b.pY[i], 1e-15);
        EXPECT_NEAR(b.v[i], b.pY[i] * (1 - b.pY[i]), 1e-15);
    }
}

// Controls far from the cases: no maximum exists. The fit gives up after 5000 steps and the
// warning appears once for the coefficients and once for the fitted probabilities.
TEST(BinaryNullStage, NonConvergenceWarnsOnTheConsoleForEachFit)
{
    PhenoData ph;
    ph.NROW = 4, ph.NCOL = 2, ph.BINARY_Y = 1;
    ph.y = DVec(0, 3);
    ph.z = DMat(0, 3, 0, 1);
    const double x[4] = {1.0, 0.5, 0.75, -200.0}, y[4] = {1, 1, 1, 0};
    for (int i = 0; i < 4; i++) ph.y[i] = y[i], ph.z[i][0] = 1.0, ph.z[i][1] = x[i];
    RunConfig cfg;
    RunData data;
    data.pheno = std::move(ph);
    Captured c = capture_run([&] { null_model_stage(cfg, data); });
    EXPECT_FALSE(c.stopped);
    EXPECT_EQ(c.out, "\nLogisticReg Warning:MLE iteration NOT converge!\n"
                     "\nLogisticReg Warning:MLE iteration NOT converge!\n");
    EXPECT_EQ(cfg.MAC_LB, 5); // the binary-trait default was settled
}

// A phenotype table from the trait and one vector per covariate; binary when every value is 0 or 1.
PhenoData make_pheno(const std::vector<double> &y, const std::vector<std::vector<double>> &covariates)
{
    PhenoData ph;
    const long N = static_cast<long>(y.size()), D = 1 + static_cast<long>(covariates.size());
    ph.NROW = N, ph.NCOL = D, ph.BINARY_Y = 1;
    ph.y = DVec(0, N - 1);
    ph.z = DMat(0, N - 1, 0, D - 1);
    for (long i = 0; i < N; i++) {
        ph.y[i] = y[i];
        if (y[i] != 0.0 && y[i] != 1.0) ph.BINARY_Y = 0;
        ph.z[i][0] = 1.0;
        for (long d = 1; d < D; d++) ph.z[i][d] = covariates[d - 1][i];
    }
    return ph;
}

TEST(NullStageChecks, TraitWithOneValueOrDependentCovariateStops)
{
    const std::string one_value = "Error: The trait has the same value for every subject in phenotype file 'p.txt'.\n";
    auto dependent = [](int j) {
        return "Error: Covariate " + std::to_string(j) +
               " in phenotype file 'p.txt' is constant or a linear combination of the intercept and the "
               "covariates before it.\n";
    };
    struct Case {
        std::vector<double> y;
        std::vector<std::vector<double>> covariates; // one vector per covariate
        std::string expect;                          // empty: the run goes on
    } cases[] = {
        {{0, 0, 0, 0}, {}, one_value},                          // no cases
        {{1, 1, 1, 1}, {{0.5, 1, 2, 3}}, one_value},            // no controls
        {{3.5, 3.5, 3.5, 3.5}, {{0.5, 1, 2, 3}}, one_value},    // constant quantitative trait
        {{0, 1, 0, 1}, {{2, 2, 2, 2}}, dependent(1)},           // constant covariate
        {{0.1, 1, 2, 5}, {{1, 2, 3, 5}, {0, 0, 0, 0}}, dependent(2)},
        {{0.1, 1, 2, 5}, {{1, 2, 3, 5}, {-1, 0, 1, 3}}, dependent(2)}, // covariate 1 minus 2
        {{0.1, 1, 2, 5}, {{1, 2, 3, 5}, {1, 4, 9, 2}}, ""},
        {{1, 0, 0, 0}, {}, ""},
    };
    for (const Case &c : cases) {
        PhenoData ph = make_pheno(c.y, c.covariates);
        Captured r = capture_run([&] { check_null_model_input("p.txt", ph); });
        EXPECT_EQ(r.stopped, !c.expect.empty()) << c.expect;
        EXPECT_EQ(r.out, c.expect);
    }
}

// Inputs whose fit would be meaningless: too few subjects for the design, values whose
// squares overflow or underflow, a trait the covariates explain exactly. One line each,
// naming the phenotype file and, for extreme values, the column.
TEST(NullStageChecks, FitsThatWouldBeMeaninglessStop)
{
    const std::string too_few = "Error: Phenotype file 'p.txt' has @ subjects and @ covariates: the null model needs "
                                "more subjects than covariates plus one (the intercept).\n";
    auto few = [&](int n, int k) {
        std::string s = too_few;
        s.replace(s.find('@'), 1, std::to_string(n));
        s.replace(s.find('@'), 1, std::to_string(k));
        return s;
    };
    auto extreme = [](const std::string &column) {
        return "Error: Phenotype file 'p.txt', " + column +
               ": values too extreme in magnitude for the null model; rescale this column.\n";
    };
    const std::string trait = extreme("column 2 (the trait)");
    const std::string explained = "Error: The trait in phenotype file 'p.txt' is a linear combination of the "
                                  "intercept and the covariates: no residual variance is left to test against.\n";
    const std::vector<double> c1 = {1, 2, 4, 3, 7}, c2 = {0, 1, 1, 0, 1}, c3 = {5, 3, 2, 2, 1}, c4 = {1, 0, 2, 2, 9};
    const std::vector<double> y5 = {0.3, 1.2, 2.0, 0.7, 3.1};
    struct Case {
        const char *what;
        std::vector<double> y;
        std::vector<std::vector<double>> covariates;
        std::string expect; // empty: the run goes on
    } cases[] = {
        {"3 subjects, 2 covariates", {0.3, 1.2, 2.0}, {{1, 2, 4}, {0, 1, 1}}, few(3, 2)},
        {"5 subjects, 4 covariates", y5, {c1, c2, c3, c4}, few(5, 4)},
        {"binary, 3 subjects, 2 covariates", {0, 1, 0}, {{1, 2, 4}, {0, 1, 1}}, few(3, 2)},
        {"1 subject", {1.5}, {}, few(1, 0)},
        {"trait near 1e155", {1e155, 2e155, 3e155, 5e155, 4e155}, {c1}, trait},
        {"trait of 1e300", {0.3, 1e300, 2.0, 0.7, 3.1}, {}, trait},
        {"trait near 1e-200", {1e-200, 2e-200, 3e-200, 5e-200, 4e-200}, {c1}, trait},
        {"covariate of 1e300", y5, {c1, {1, 1e300, 2, 0, 5}}, extreme("column 4 (covariate 2)")},
        {"covariate near 1e-160", y5, {{1e-160, 2e-160, 0, 3e-160, 1e-160}}, extreme("column 3 (covariate 1)")},
        {"binary, covariate of 1e300", {0, 1, 0, 1, 1}, {{1, 1e300, 2, 0, 5}}, extreme("column 3 (covariate 1)")},
        {"trait = 2 c1 + 1", {3, 5, 9, 7, 15}, {c1}, explained},
        {"trait = c1 - c2, 4 subjects", {1, 1, 3, 3}, {{1, 2, 4, 3}, {0, 1, 1, 0}}, explained},
        {"large but safe trait", {1e100, 3e100, 2e100, 5e100, 4e100}, {c1}, ""},
        {"small spread around a large mean", {1e6 + 0.1, 1e6 + 0.3, 1e6 - 0.2, 1e6 + 0.05, 1e6}, {c1}, ""},
        {"one residual degree of freedom", y5, {c1, c2, c3}, ""},
    };
    for (const Case &c : cases) {
        RunConfig cfg;
        cfg.phenotype = "p.txt";
        RunData data;
        data.pheno = make_pheno(c.y, c.covariates);
        Captured r = capture_run([&] { null_model_stage(cfg, data); });
        EXPECT_EQ(r.stopped, !c.expect.empty()) << c.what;
        EXPECT_EQ(r.out, c.expect) << c.what;
    }
}

} // namespace
