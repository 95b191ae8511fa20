#include <cmath>
#include <limits>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include "numeric/davies.h"

namespace {

struct QfTerms {
    std::vector<double> lb;
    std::vector<int> n;
    std::vector<double> nc;
    double sigma = 0.0;
};

struct QfResult {
    double res;
    int ifault;
    double trace[7];
};

// The arguments the SKAT p-value uses unless a case says otherwise.
QfResult run_qfc(const QfTerms &q, double c, int lim = 1000000000, double acc = 1e-8)
{
    QfResult out{};
    int r = (int)q.lb.size();
    qfc(q.lb.data(), q.nc.data(), q.n.data(), &r, &q.sigma, &c, &lim, &acc, out.trace,
        &out.ifault, &out.res);
    return out;
}

struct ImhofArgs {
    const QfTerms *q;
    double c;
};

// theta(u) of Imhof's formula; log rho(u) through *logrho.
double imhof_theta(const ImhofArgs &a, double u, double *logrho)
{
    double theta = -0.5 * a.c * u;
    *logrho = a.q->sigma * a.q->sigma * u * u / 8.0;
    for (size_t j = 0; j < a.q->lb.size(); j++) {
        double lu = a.q->lb[j] * u, d = a.q->nc[j], h = a.q->n[j];
        theta += 0.5 * (h * std::atan(lu) + d * lu / (1.0 + lu * lu));
        *logrho += 0.25 * h * std::log1p(lu * lu) + 0.5 * d * lu * lu / (1.0 + lu * lu);
    }
    return theta;
}

double imhof_integrand(double u, void *p)
{
    double logrho;
    double theta = imhof_theta(*static_cast<const ImhofArgs *>(p), u, &logrho);
    return std::sin(theta) / (u * std::exp(logrho));
}

// P(Q < c) by Imhof's inversion formula, integrated with GSL:
// P(Q > c) = 1/2 + 1/pi int_0^inf sin(theta(u)) / (u rho(u)) du. The oscillating body is
// summed over unit intervals until the envelope 1 / rho(u) is below 1e-7, the small rest by
// the semi-infinite rule.
double imhof_cdf(const QfTerms &q, double c)
{
    ImhofArgs args{&q, c};
    gsl_function f{imhof_integrand, &args};
    gsl_integration_workspace *w = gsl_integration_workspace_alloc(1000);
    gsl_error_handler_t *old = gsl_set_error_handler_off();
    double sum = 0.0, part = 0.0, err = 0.0, toterr = 0.0, logrho = 0.0, u = 0.0;
    for (; u < 1e5; u += 1.0) {
        gsl_integration_qag(&f, u, u + 1.0, 1e-14, 0.0, 1000, GSL_INTEG_GAUSS61, w, &part, &err);
        sum += part;
        toterr += err;
        imhof_theta(args, u + 1.0, &logrho);
        if (logrho > std::log(1e7)) break;
    }
    gsl_integration_qagiu(&f, u + 1.0, 1e-13, 0.0, 1000, w, &part, &err);
    sum += part;
    toterr += err;
    gsl_set_error_handler(old);
    gsl_integration_workspace_free(w);
    EXPECT_LT(toterr, 1e-9) << "reference not accurate enough";
    return 0.5 - sum / M_PI;
}

} // namespace

TEST(Davies, ChiSquareDistributions)
{
    // One term, k equal coefficients (0.5 chi2_k at c is chi2_k at 2c), and one term with k
    // degrees of freedom, against GSL's chi-square distribution function.
    struct {
        QfTerms q;
        double c, expect;
    } cases[] = {
        {{{1}, {1}, {0}}, 0.001, gsl_cdf_chisq_P(0.001, 1)},
        {{{1}, {1}, {0}}, 1.0, gsl_cdf_chisq_P(1.0, 1)},
        {{{1}, {1}, {0}}, 3.84, gsl_cdf_chisq_P(3.84, 1)},
        {{{1}, {1}, {0}}, 15.0, gsl_cdf_chisq_P(15.0, 1)},
        {{{0.5, 0.5, 0.5, 0.5, 0.5}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}}, 2.0, gsl_cdf_chisq_P(4.0, 5)},
        {{{0.5, 0.5, 0.5, 0.5, 0.5}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}}, 6.0, gsl_cdf_chisq_P(12.0, 5)},
        {{std::vector<double>(12, 2.0), std::vector<int>(12, 1), std::vector<double>(12, 0.0)},
         30.0, gsl_cdf_chisq_P(15.0, 12)},
        {{{3}, {4}, {0}}, 10.0, gsl_cdf_chisq_P(10.0 / 3, 4)},
        // degrees of freedom beyond half the int range: 1e-9 chi2_k at c is chi2_k at 1e9 c
        {{{1e-9}, {2000000000}, {0}}, 2.0 + 6e-5, gsl_cdf_chisq_P(2e9 + 6e4, 2e9)},
    };
    for (const auto &t : cases) {
        QfResult r = run_qfc(t.q, t.c);
        EXPECT_EQ(r.ifault, 0) << "c = " << t.c;
        EXPECT_NEAR(r.res, t.expect, 1e-8) << "c = " << t.c << ", r = " << t.q.lb.size();
        EXPECT_GE(r.trace[2], 1) << "at least one integration";
        EXPECT_GT(r.trace[1], 0);
    }
}

TEST(Davies, GeneralFormsAgainstImhofIntegral)
{
    // Distinct coefficients as SKAT produces them, mixed signs, non-centralities and degrees
    // of freedom, and a normal term; the normal term alone is Phi(c / sigma).
    struct {
        QfTerms q;
        double c;
    } cases[] = {
        {{{3.1, 1.4, 0.6, 0.25, 0.02}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}}, 2.0},
        {{{3.1, 1.4, 0.6, 0.25, 0.02}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}}, 12.0},
        {{{3.1, 1.4, 0.6, 0.25, 0.02}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}}, 40.0},
        {{{2.0, -1.0, 0.5}, {2, 1, 3}, {0, 0, 0}}, -0.5},
        {{{2.0, -1.0, 0.5}, {2, 1, 3}, {1.5, 0.3, 0}}, 7.0},
        {{{1.0, 0.4}, {1, 2}, {0, 2.0}, 0.7}, 3.0},
    };
    for (const auto &t : cases) {
        QfResult r = run_qfc(t.q, t.c);
        EXPECT_EQ(r.ifault, 0) << "c = " << t.c;
        EXPECT_NEAR(r.res, imhof_cdf(t.q, t.c), 1e-8) << "c = " << t.c;
    }
    QfResult normal = run_qfc({{}, {}, {}, 2.0}, 1.0);
    EXPECT_EQ(normal.ifault, 0);
    EXPECT_NEAR(normal.res, gsl_cdf_ugaussian_P(0.5), 1e-8);
}

TEST(Davies, OutsideTheRangeNoIntegration)
{
    // c far above or below the values Q takes, or infinite: exact 1 or 0 without integrating.
    const QfTerms q{{3.1, 1.4, 0.6}, {1, 1, 1}, {0, 0, 0}};
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double c, expect;
    } cases[] = {{1e4, 1.0}, {-5.0, 0.0}, {inf, 1.0}, {-inf, 0.0}};
    for (const auto &t : cases) {
        QfResult r = run_qfc(q, t.c);
        EXPECT_EQ(r.ifault, 0) << "c = " << t.c;
        EXPECT_EQ(r.res, t.expect) << "c = " << t.c;
        EXPECT_EQ(r.trace[2], 0) << "c = " << t.c;
        EXPECT_EQ(r.trace[1], 0) << "c = " << t.c;
    }
}

TEST(Davies, DegenerateAndInvalidParameters)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        const char *what;
        QfTerms q;
        double c, acc;
        int ifault;
        double res;
    } cases[] = {
        // zero variance is tested before the invalid-parameter test: a point mass at 0
        {"all zero, c > 0", {{0, 0}, {1, 1}, {0, 0}}, 1.0, 1e-8, 0, 1.0},
        {"all zero, c = 0", {{0, 0}, {1, 1}, {0, 0}}, 0.0, 1e-8, 0, 0.0},
        {"no terms, c < 0", {{}, {}, {}}, -1.0, 1e-8, 0, 0.0},
        {"negative df", {{1, 2}, {1, -1}, {0, 0}}, 1.0, 1e-8, 3, -1.0},
        {"negative nc", {{1, 2}, {1, 1}, {0, -0.5}}, 1.0, 1e-8, 3, -1.0},
        {"NaN coefficient", {{1, nan}, {1, 1}, {0, 0}}, 1.0, 1e-8, 3, -1.0},
        {"infinite coefficient", {{1, inf}, {1, 1}, {0, 0}}, 1.0, 1e-8, 3, -1.0},
        {"NaN non-centrality", {{1, 2}, {1, 1}, {0, nan}}, 1.0, 1e-8, 3, -1.0},
        {"NaN sigma", {{1}, {1}, {0}, nan}, 1.0, 1e-8, 3, -1.0},
        {"NaN c", {{1, 2}, {1, 1}, {0, 0}}, nan, 1e-8, 3, -1.0},
        {"negative acc", {{1, 2}, {1, 1}, {0, 0}}, 1.0, -1e-8, 3, -1.0},
        {"infinite acc", {{1, 2}, {1, 1}, {0, 0}}, 1.0, inf, 3, -1.0},
    };
    for (const auto &t : cases) {
        QfResult r = run_qfc(t.q, t.c, 1000000000, t.acc);
        EXPECT_EQ(r.ifault, t.ifault) << t.what;
        EXPECT_EQ(r.res, t.res) << t.what;
        EXPECT_EQ(r.trace[6], 0) << t.what;
    }
}

TEST(Davies, LimitsOnCallsAndTerms)
{
    const QfTerms q{{5, 1, 0.2}, {1, 2, 1}, {0, 0, 0}};
    // more error-bound calls than lim: fault 4 through the non-local exit
    for (int lim : {1, 10, 20}) {
        QfResult r = run_qfc(q, 6.0, lim);
        EXPECT_EQ(r.ifault, 4) << "lim = " << lim;
        EXPECT_EQ(r.res, -1.0);
        EXPECT_EQ(r.trace[6], lim + 1);
    }
    // enough calls but too few integration terms: fault 1
    QfResult few = run_qfc(q, 6.0, 1000);
    EXPECT_EQ(few.ifault, 1);
    EXPECT_EQ(few.res, -1.0);
    EXPECT_LE(few.trace[6], 1000);
    // the same problem with room for the terms
    QfResult ok = run_qfc(q, 6.0, 1000000);
    EXPECT_EQ(ok.ifault, 0);
    EXPECT_NEAR(ok.res, imhof_cdf(q, 6.0), 1e-8);
    EXPECT_LE(ok.trace[1], 1000000);
}

TEST(Davies, RoundOffWarningKeepsTheValue)
{
    // acc / 10 below the precision of the error sum: fault 2 with the value computed
    for (double acc : {1e-17, 0.0}) {
        QfResult r = run_qfc({{0.3}, {1}, {0}, 1.0}, 1.0, 1000000000, acc);
        EXPECT_EQ(r.ifault, 2) << "acc = " << acc;
        EXPECT_NEAR(r.res, imhof_cdf({{0.3}, {1}, {0}, 1.0}, 1.0), 1e-10);
        EXPECT_GT(r.trace[0], 0);
    }
}

TEST(Davies, TracePinsTheConstants)
{
    // Every value and trace entry to the bit, so that a change to one of the algorithm's
    // constants shows. Each case sits next to the decision that its comment names, and was
    // checked to change when that constant moves either way.
    auto equal_terms = [](int r) {
        return QfTerms{std::vector<double>(r, 1.0), std::vector<int>(r, 1),
                       std::vector<double>(r, 0.0)};
    };
    struct {
        const char *what;
        QfTerms q;
        double c, acc;
        int lim, ifault;
        double res, trace[7];
    } cases[] = {
        // three integrations, two of them auxiliary (the term count 3 / sqrt(acc))
        {"chi2_1", {{1}, {1}, {0}}, 1.0, 1e-8, 1000000, 0, 0.68268949122235312,
         {54.161595094468709, 173834, 3, 0.13274720223289169, 60183.051963430618,
          8.1267367383702351e-05, 113}},
        // largest coefficient 0.07001 sd: convergence factor (log28 sets its size)
        {"102 equal", equal_terms(102), 110, 1e-8, 1000000, 0, 0.72324364061803803,
         {5.9910316969308548, 11, 1, 0.05584477542205616, 0.56011203361120387,
          0.0007525665758893981, 24}},
        // 0.06967 sd: none
        {"103 equal", equal_terms(103), 110, 1e-8, 1000000, 0, 0.6996159185528783,
         {5.9892175217672898, 11, 1, 0.055066918132522534, 0.55738641143329415, 0, 16}},
        // unsorted coefficients of both signs; the cut-off search (ctff's 0.9)
        {"unsorted, mixed signs", {{0.2, -1.0, 5.0, 0.6}, {1, 2, 1, 3}, {0, 0, 0.5, 0}}, 3.0,
         1e-8, 1000000, 0, 0.41613382145308975,
         {1.0367334838406768, 2874, 1, 0.024697080175562183, 70.962333778864718, 0, 26}},
        {"unsorted eigenvalues", {{0.02, 3.1, 0.25, 1.4, 0.6}, {1, 1, 1, 1, 1}, {0, 0, 0, 0, 0}},
         12.0, 1e-8, 1000000, 0, 0.90980267520014091,
         {3.362661304096906, 24167, 1, 0.049440180517066966, 1194.7713610199517, 0, 34}},
        {"150 degrees of freedom", {{1}, {150}, {0}}, 140, 1e-8, 1000000, 0,
         0.29047992666034395,
         {6.7315279370646124, 11, 1, 0.042918225262051635, 0.41989110486518227, 0, 16}},
        // terms needed 1.48 and 1.53 times 3 / sqrt(acc): the auxiliary integration starts
        // above 1.5
        {"below 1.5", {{5, 1, 0.2}, {1, 2, 1}, {0, 0, 0}}, 6.0, 2e-5, 1000000, 0,
         0.58480945564983344,
         {1.7663541413506911, 1405, 1, 0.045083360397597465, 63.293474120194468, 0, 30}},
        {"above 1.5", {{5, 1, 0.2}, {1, 2, 1}, {0, 0, 0}}, 6.0, 1.5e-5, 1000000, 0,
         0.58480949883153699,
         {1.7675533388199671, 1541, 2, 0.042460510929733214, 75.349373952612467, 0, 50}},
        {"negative c", {{-2, 1}, {1, 1}, {0, 0}}, -1.0, 1e-6, 1000000, 0, 0.35701071875320234,
         {1.578379375946912, 13689, 3, 0.086187169064674996, 3364.3348820908263,
          0.00081267367383702348, 77}},
        // fault 1 before any integration
        {"too few terms", {{5, 1, 0.2}, {1, 2, 1}, {0, 0, 0}}, 6.0, 1e-8, 1000, 1, -1,
         {0, 0, 0, 0, 2893.4159597803186, 0, 37}},
        // bounds below e^-50 count as 0 (exp1), which ends the cut-off search early
        {"acc 1e-40", {{1, 0.5}, {1, 1}, {0, 0}}, 2.0, 1e-40, 1000000, 1, -1,
         {0, 0, 0, 0, 1.7316134081524351e+20, 1.4904500894290895e-20, 128}},
        // the error sum 0.479 has half an ulp of 2.8e-17: acc / 10 below it is lost (fault 2)
        {"acc 2.6e-16", {{0.3}, {1}, {0}, 1.0}, 1.0, 2.6e-16, 1000000, 2, 0.74834802188004423,
         {0.47894541137180041, 32, 1, 0.25328003411639322, 7.9703430121066958, 0, 24}},
        {"acc 3e-16", {{0.3}, {1}, {0}, 1.0}, 1.0, 3e-16, 1000000, 0, 0.74834802188004423,
         {0.47894541137180047, 31, 1, 0.26949603435010355, 7.9703430121066958, 0, 24}},
        // cfe sums 100.5 degrees of freedom of larger coefficients: it fails and no factor
        // is used; with 99.5 it does not (c lies above the range in both)
        {"cfe fails", {{-1, 0.5}, {99, 1}, {0.5, 0}}, 1.0, 1e-8, 1000000, 0, 1,
         {0, 0, 0, 0, 0.56497964123715894, 0, 12}},
        {"cfe bounded", {{-1, 0.5}, {98, 1}, {0.5, 0}}, 1.0, 1e-8, 1000000, 0, 1,
         {0, 0, 0, 0, 0.56781875279014082, 1.5976600277639258e-08, 19}},
    };
    for (const auto &t : cases) {
        QfResult r = run_qfc(t.q, t.c, t.lim, t.acc);
        EXPECT_EQ(r.ifault, t.ifault) << t.what;
        EXPECT_EQ(r.res, t.res) << t.what;
        for (int j = 0; j < 7; j++) EXPECT_EQ(r.trace[j], t.trace[j]) << t.what << ", trace " << j;
    }
}
