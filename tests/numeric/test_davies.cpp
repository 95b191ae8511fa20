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
