#include <cmath>
#include <limits>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>

#include "numeric/matrix.h"
#include "numeric/mvn.h"

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
const double CLOSED_FORM_ERROR = static_cast<double>(2e-16f);

// One variable of a box: limit code and limits (an unused limit is ignored).
struct Var {
    int infin;
    double lower, upper;
};

struct MvnResult {
    double value, error;
    int inform;
};

// Runs mymvn on 1-based copies of the box, the means and the covariance cov(i, j).
template <class Cov>
MvnResult run_mvn(const std::vector<Var> &box, const std::vector<double> &mu, Cov cov,
                  int maxpts, double abseps)
{
    const int n = (int)box.size();
    DVec lower(0, n), upper(0, n), m(0, n);
    IVec infin(0, n);
    DMat sigma(1, n, 1, n);
    for (int i = 1; i <= n; i++) {
        lower[i] = box[i - 1].lower;
        upper[i] = box[i - 1].upper;
        infin[i] = box[i - 1].infin;
        m[i] = mu.empty() ? 0.0 : mu[i - 1];
        for (int j = 1; j <= n; j++) sigma[i][j] = cov(i, j);
    }
    MvnResult r{};
    r.value = mymvn(maxpts, abseps, n, lower, upper, infin, m, sigma, &r.error, &r.inform);
    return r;
}

// Covariance with unit variances and one correlation rho between every pair.
auto equicorrelated(double rho)
{
    return [rho](int i, int j) { return i == j ? 1.0 : rho; };
}

double phi(double x)
{
    return gsl_cdf_ugaussian_P(x);
}

double density(double x)
{
    return std::exp(-0.5 * x * x) / std::sqrt(2 * M_PI);
}

double integrate_finite(double (*f)(double, void *), void *params, double a, double b)
{
    gsl_function fn{f, params};
    gsl_integration_workspace *w = gsl_integration_workspace_alloc(1000);
    double result = 0.0, err = 0.0;
    gsl_integration_qag(&fn, a, b, 1e-14, 1e-12, 1000, GSL_INTEG_GAUSS41, w, &result, &err);
    gsl_integration_workspace_free(w);
    return result;
}

// P(l1 <= X <= u1, l2 <= Y <= u2) for standard normals with correlation r, |r| < 1, as
// the integral over x of phi(x) P(l2 <= Y <= u2 | x).
double bivariate_reference(double l1, double u1, double l2, double u2, double r)
{
    struct P {
        double l2, u2, r;
    } p{l2, u2, r};
    auto f = [](double x, void *v) {
        const P &q = *static_cast<const P *>(v);
        double s = std::sqrt(1 - q.r * q.r);
        return density(x) * (phi((q.u2 - q.r * x) / s) - phi((q.l2 - q.r * x) / s));
    };
    return integrate_finite(f, &p, std::max(l1, -40.0), std::min(u1, 40.0));
}

// The same box [l, u] for n equicorrelated standard normals (rho >= 0): with
// X_i = sqrt(rho) Z + sqrt(1 - rho) E_i, the integral over z of phi(z) P(l <= X_1 <= u | z)^n.
double equicorrelated_reference(int n, double rho, double l, double u)
{
    struct P {
        int n;
        double rho, l, u;
    } p{n, rho, l, u};
    auto f = [](double z, void *v) {
        const P &q = *static_cast<const P *>(v);
        double s = std::sqrt(1 - q.rho), c = std::sqrt(q.rho) * z;
        return density(z) * std::pow(phi((q.u - c) / s) - phi((q.l - c) / s), q.n);
    };
    return integrate_finite(f, &p, -40.0, 40.0);
}

} // namespace

TEST(Mvn, ClosedFormsInOneAndTwoDimensions)
{
    // One or two bounded variables never reach the cubature: the closed form and its fixed
    // single-precision error. Means and variances are standardized first.
    struct {
        const char *what;
        std::vector<Var> box;
        std::vector<double> mu;
        double var, rho, expect;
    } cases[] = {
        {"|X| <= 1.96", {{2, -1.96, 1.96}}, {}, 1, 0, phi(1.96) - phi(-1.96)},
        {"X <= 3, mean 1, variance 4", {{0, 0, 3}}, {1}, 4, 0, phi(1.0)},
        {"X >= -0.5", {{1, -0.5, 0}}, {}, 1, 0, 1 - phi(-0.5)},
        {"box, r = 0.2", {{2, -1, 2}, {2, -0.5, 1.5}}, {}, 1, 0.2,
         bivariate_reference(-1, 2, -0.5, 1.5, 0.2)},
        {"box, r = -0.6", {{2, -1, 2}, {2, -0.5, 1.5}}, {}, 1, -0.6,
         bivariate_reference(-1, 2, -0.5, 1.5, -0.6)},
        {"box, r = 0.97", {{2, -1, 2}, {2, -0.5, 1.5}}, {}, 1, 0.97,
         bivariate_reference(-1, 2, -0.5, 1.5, 0.97)},
        {"upper and lower, r = -0.95", {{0, 0, 0.3}, {1, -0.2, 0}}, {}, 1, -0.95,
         bivariate_reference(-INF, 0.3, -0.2, INF, -0.95)},
        {"lower and box, r = 0.5", {{1, 0.4, 0}, {2, -1, 1}}, {}, 1, 0.5,
         bivariate_reference(0.4, INF, -1, 1, 0.5)},
        {"box and upper, means, variances 2", {{2, 0, 3}, {0, 0, 2.5}}, {1, 1}, 2, 0.8,
         bivariate_reference(-1 / std::sqrt(2), 2 / std::sqrt(2), -INF, 1.5 / std::sqrt(2), 0.8)},
        // unbounded variables drop out before the count of bounded ones is taken
        {"two of four unbounded", {{-1, 0, 0}, {2, -1, 2}, {-1, 0, 0}, {2, -0.5, 1.5}}, {}, 1,
         0.2, bivariate_reference(-1, 2, -0.5, 1.5, 0.2)},
    };
    for (const auto &t : cases) {
        double var = t.var, rho = t.rho;
        auto cov = [var, rho](int i, int j) { return i == j ? var : rho * var; };
        MvnResult r = run_mvn(t.box, t.mu, cov, 1000, 1e-6);
        EXPECT_NEAR(r.value, t.expect, 1e-14) << t.what;
        EXPECT_EQ(r.error, CLOSED_FORM_ERROR) << t.what;
        EXPECT_EQ(r.inform, 0) << t.what;
    }
    MvnResult all_free = run_mvn({{-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}}, {}, equicorrelated(0.3),
                                 1000, 1e-6);
    EXPECT_EQ(all_free.value, 1.0);
    EXPECT_EQ(all_free.error, 0.0);
    EXPECT_EQ(all_free.inform, 0);
}

TEST(Mvn, IndependentVariablesMultiply)
{
    struct {
        std::vector<Var> box;
    } cases[] = {
        {{{2, -1, 1}, {2, -1, 1}}},
        {{{2, -1, 1}, {0, 0, 0.5}, {1, -0.3, 0}}},
        {{{2, -2, 1}, {2, -1, 1.5}, {0, 0, 1}, {1, 0.2, 0}, {2, -0.5, 0.5}, {2, -3, 3}}},
    };
    for (const auto &t : cases) {
        double expect = 1;
        for (const Var &v : t.box) {
            double lo = v.infin == 0 ? 0.0 : phi(v.lower), hi = v.infin == 1 ? 1.0 : phi(v.upper);
            expect *= hi - lo;
        }
        const int n = (int)t.box.size();
        MvnResult r = run_mvn(t.box, {}, equicorrelated(0.0), 5000 * n * n * n, 1e-6);
        EXPECT_NEAR(r.value, expect, 1e-6) << "n = " << n;
        EXPECT_EQ(r.inform, 0) << "n = " << n;
    }
}

TEST(Mvn, EquicorrelatedBoxes)
{
    // Up to 19 dimensions, across both rule families (cubature dimension below 12 and from
    // 12 on), against the one-dimensional integral, with the budget the maximum test starts
    // with. The error estimate is a heuristic (it shrinks with the calls spent, and the rule
    // for 12 and more dimensions cannot see products of three coordinates), so the value is
    // held to twice the requested accuracy.
    struct {
        int n;
        double rho, w, abseps;
    } cases[] = {{3, 0.5, 1.5, 1e-4},  {5, 0.9, 2.5, 1e-4},  {8, 0.2, 2.5, 1e-4},
                 {10, 0.5, 2.5, 1e-4}, {12, 0.9, 3.0, 1e-4}, {13, 0.2, 1.5, 1e-3},
                 {16, 0.5, 3.0, 1e-3}, {19, 0.9, 3.0, 1e-3}, {19, 0.2, 1.5, 1e-3}};
    for (const auto &t : cases) {
        std::vector<Var> box(t.n, Var{2, -t.w, t.w});
        MvnResult r = run_mvn(box, {}, equicorrelated(t.rho), 5000 * t.n * t.n * t.n, t.abseps);
        double expect = equicorrelated_reference(t.n, t.rho, -t.w, t.w);
        EXPECT_EQ(r.inform, 0) << "n = " << t.n;
        EXPECT_LE(r.error, t.abseps) << "n = " << t.n;
        EXPECT_NEAR(r.value, expect, 2 * t.abseps) << "n = " << t.n << ", rho = " << t.rho;
    }
    // means and variances: the same probability for X = mu + d Y
    const int n = 6;
    std::vector<double> mu = {1, -2, 0.5, 0, 3, -1}, d = {1, 2, 0.5, 3, 1.5, 0.1};
    std::vector<Var> box;
    for (int i = 0; i < n; i++) box.push_back({2, mu[i] - 2 * d[i], mu[i] + 2 * d[i]});
    auto cov = [&d](int i, int j) { return (i == j ? 1.0 : 0.4) * d[i - 1] * d[j - 1]; };
    MvnResult r = run_mvn(box, mu, cov, 5000 * n * n * n, 1e-5);
    EXPECT_EQ(r.inform, 0);
    EXPECT_NEAR(r.value, equicorrelated_reference(n, 0.4, -2, 2), 2e-5);
}

TEST(Mvn, OneSidedOrthants)
{
    // P(X_i <= 0 for all i) = 1 / (n + 1) for correlation 1/2; the same with lower limits
    for (int n : {3, 5, 7}) {
        for (int code : {0, 1}) {
            std::vector<Var> box(n, Var{code, 0, 0});
            MvnResult r = run_mvn(box, {}, equicorrelated(0.5), 5000 * n * n * n, 1e-5);
            EXPECT_NEAR(r.value, 1.0 / (n + 1), 2e-5) << "n = " << n << ", code " << code;
            EXPECT_EQ(r.inform, 0);
        }
    }
}

TEST(Mvn, PerfectlyCorrelatedVariables)
{
    // A variable fixed by another one (correlation 1 or -1) contributes an indicator of its
    // limits: the result is the probability of the intersection of the intervals.
    struct {
        const char *what;
        std::vector<Var> box;
        double rho12, expect;
    } cases[] = {
        {"r = 1, two variables", {{2, -1, 2}, {0, 0, 0.5}}, 1, phi(0.5) - phi(-1)},
        {"r = -1, two variables", {{2, -1, 2}, {0, 0, 0.5}}, -1, phi(2) - phi(-0.5)},
        {"r = -1, lower limit", {{1, -0.3, 0}, {2, -1, 1.2}}, -1, phi(1) - phi(-0.3)},
        {"r = 1, equal limits", {{2, -1, 1}, {2, -1, 1}}, 1, phi(1) - phi(-1)},
        {"r = 1, third variable free", {{2, -1, 2}, {0, 0, 0.5}, {1, -0.3, 0}}, 1,
         (phi(0.5) - phi(-1)) * (1 - phi(-0.3))},
        {"r = -1, third variable free", {{0, 0, 1.5}, {0, 0, 0.7}, {2, -1, 1}}, -1,
         (phi(1.5) - phi(-0.7)) * (phi(1) - phi(-1))},
    };
    for (const auto &t : cases) {
        double r12 = t.rho12;
        auto cov = [r12](int i, int j) {
            if (i == j) return 1.0;
            return (i <= 2 && j <= 2) ? r12 : 0.0;
        };
        MvnResult r = run_mvn(t.box, {}, cov, 1000000, 1e-6);
        EXPECT_NEAR(r.value, t.expect, 1e-5) << t.what;
    }
}

TEST(Mvn, RefusedDimensions)
{
    // Arrays for 21 variables only: a refused call must not read them at all.
    DVec lower(0, 21), upper(0, 21), mu(0, 21);
    IVec infin(0, 21);
    DMat sigma(0, 21, 0, 21);
    for (int n : {21, 51, 1000, 0, -3}) {
        double error = -1;
        int inform = -1;
        double value = mymvn(100000, 1e-4, n, lower, upper, infin, mu, sigma, &error, &inform);
        EXPECT_EQ(value, 0.0) << "n = " << n;
        EXPECT_EQ(error, 1.0) << "n = " << n;
        EXPECT_EQ(inform, 2) << "n = " << n;
    }
}

TEST(Mvn, BudgetTooSmall)
{
    // Five variables: the cubature over four dimensions needs 65 calls per rule application.
    const int n = 5;
    std::vector<Var> box(n, Var{2, -1.5, 1.5});
    double expect = equicorrelated_reference(n, 0.5, -1.5, 1.5);
    for (int maxpts : {65, 200, 2000}) {
        MvnResult r = run_mvn(box, {}, equicorrelated(0.5), maxpts, 1e-12);
        EXPECT_EQ(r.inform, 1) << "maxpts = " << maxpts;
        EXPECT_GT(r.error, 1e-12) << "maxpts = " << maxpts;
        EXPECT_NEAR(r.value, expect, 0.01) << "the estimate so far, maxpts = " << maxpts;
    }
    // below one rule application there is no estimate at all
    for (int maxpts : {64, 1, 0}) {
        MvnResult r = run_mvn(box, {}, equicorrelated(0.5), maxpts, 1e-4);
        EXPECT_EQ(r.inform, 1) << "maxpts = " << maxpts;
        EXPECT_EQ(r.value, 0.0) << "maxpts = " << maxpts;
        EXPECT_EQ(r.error, 1.0) << "maxpts = " << maxpts;
    }
}

TEST(Mvn, ValuesErrorsAndInformPinned)
{
    // Value, error and inform to the bit, so that a change to a constant of the bivariate
    // method or of the cubature shows; each case was checked to change when the constant
    // its comment names moves.
    const double b = 1.5;
    struct {
        const char *what;
        std::vector<Var> box;
        double rho;
        int maxpts;
        double abseps, value, error;
        int inform;
    } cases[] = {
        // correlations on both sides of the switch to the expansion in 1 - r^2 at 0.925,
        // and below the 6-point rule's limit 0.3
        {"r = 0.922", {{2, -1, 2}, {2, -0.5, 1.5}}, 0.922, 1000, 1e-6, 0.61718151131963017,
         CLOSED_FORM_ERROR, 0},
        {"r = -0.927", {{2, -1, 2}, {2, -0.5, 1.5}}, -0.927, 1000, 1e-6, 0.52971128324303796,
         CLOSED_FORM_ERROR, 0},
        {"r = 0.29", {{2, -1, 2}, {2, -0.5, 1.5}}, 0.29, 1000, 1e-6, 0.52926633003783008,
         CLOSED_FORM_ERROR, 0},
        // h k = -1600: without the hk limit the correction term is exp(800) times 0, NaN
        {"far tails", {{1, 40, 0}, {1, -40, 0}}, 0.95, 1000, 1e-6, 0, CLOSED_FORM_ERROR, 0},
        // the cubature's first pass is limited to ten rule applications (maxcls)
        {"4 variables", {{2, -b, b}, {2, -b, b}, {2, -b, b}, {2, -b, b}}, 0.5, 320000, 1e-6,
         0.63218736674725351, 6.4786933767125055e-07, 0},
        {"one-sided tail", {{1, 3, 0}, {2, -3, 3}, {2, -3, 3}}, 0.9, 135000, 1e-9,
         0.00053789633367752826, 3.5890518643937493e-10, 0},
        {"budget spent", {{2, -b, b}, {2, -b, b}, {2, -b, b}, {2, -b, b}, {2, -b, b}}, 0.5, 2000,
         1e-12, 0.57993463203288598, 3.3643811307227932e-05, 1},
    };
    for (const auto &t : cases) {
        MvnResult r = run_mvn(t.box, {}, equicorrelated(t.rho), t.maxpts, t.abseps);
        EXPECT_EQ(r.value, t.value) << t.what;
        EXPECT_EQ(r.error, t.error) << t.what;
        EXPECT_EQ(r.inform, t.inform) << t.what;
    }
}
