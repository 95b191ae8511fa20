#include <cmath>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include "vt/max_test.h"

namespace {

struct MaxResult {
    double T, pvalue;
    int inform;
};

MaxResult run_max(const std::vector<double> &U, const std::vector<std::vector<double>> &V)
{
    std::vector<const double *> rows;
    for (const auto &r : V) rows.push_back(r.data());
    MaxResult r{};
    max_test((int)U.size(), U.data(), rows.data(), &r.T, &r.pvalue, &r.inform);
    return r;
}

double two_sided(double z)
{
    return 2 * gsl_cdf_ugaussian_Q(std::fabs(z));
}

} // namespace

TEST(MaxTest, OneStatisticIsTheTwoSidedNormalTail)
{
    MaxResult r = run_max({-3.0}, {{4.0}});
    EXPECT_DOUBLE_EQ(r.T, 1.5);
    EXPECT_NEAR(r.pvalue, two_sided(1.5), 1e-12);
    EXPECT_EQ(r.inform, 0);
}

TEST(MaxTest, PerfectlyCorrelatedCopyAndZeroVarianceAreDropped)
{
    // statistic 1 is statistic 0 scaled by 2 (correlation 1); statistic 2 has no variance
    MaxResult r = run_max({1.0, 2.0, 50.0}, {{1.0, 2.0, 0.0}, {2.0, 4.0, 0.0}, {0.0, 0.0, 0.0}});
    MaxResult one = run_max({1.0}, {{1.0}});
    EXPECT_DOUBLE_EQ(r.T, 1.0);
    EXPECT_EQ(r.pvalue, one.pvalue);
    EXPECT_EQ(r.inform, 0);
}

TEST(MaxTest, TwoIndependentEqualStatistics)
{
    const double z = 2.2;
    MaxResult r = run_max({z, -z}, {{1.0, 0.0}, {0.0, 1.0}});
    double q = 1 - two_sided(z);
    EXPECT_NEAR(r.pvalue, 1 - q * q, 1e-12);
    EXPECT_EQ(r.inform, 0);
}

TEST(MaxTest, NoValidStatistic)
{
    MaxResult r = run_max({1.0, 2.0}, {{0.0, 0.0}, {0.0, -1.0}});
    EXPECT_EQ(r.pvalue, -999);
    EXPECT_EQ(r.inform, 0);
}
