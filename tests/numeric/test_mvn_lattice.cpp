#include <algorithm>
#include <cmath>
#include <vector>

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_randist.h>
#include <gtest/gtest.h>

#include "numeric/mvn_lattice.h"
#include "support/normal_maxima.h"

namespace {

std::vector<double> equicorrelated(int n, double rho)
{
    std::vector<double> C((size_t)n * n, rho);
    for (int i = 0; i < n; i++) C[(size_t)i * n + i] = 1;
    return C;
}

struct Box {
    double p, error;
    int inform;
};

Box box(const std::vector<double> &C, const std::vector<double> &lower, const std::vector<double> &upper,
        double abseps)
{
    Box r{};
    r.p = mvn_box_lattice((int)lower.size(), C.data(), lower.data(), upper.data(), abseps, int64_t{1} << 24, 1,
                          &r.error, &r.inform);
    return r;
}

} // namespace

TEST(MvnLattice, OrthantsOfEquicorrelatedVariables)
{
    // P(Z_i <= 0 for all i) = 1 / (n + 1) at correlation 1/2, in 5 to 100 dimensions
    for (int n : {5, 20, 100}) {
        std::vector<double> lower(n, -INFINITY), upper(n, 0.0);
        Box r = box(equicorrelated(n, 0.5), lower, upper, 1e-3);
        EXPECT_EQ(r.inform, 0);
        EXPECT_NEAR(r.p, 1.0 / (n + 1), 1e-3) << "n = " << n;
        EXPECT_LE(r.error, 1e-3);
    }
}

TEST(MvnLattice, SmallBoxKeepsItsRelativeAccuracy)
{
    // Z_1 >= 5 with two independent variables inside [-1, 2]: the rare limit is taken first
    std::vector<double> C = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double inside = gsl_cdf_ugaussian_P(2) - gsl_cdf_ugaussian_P(-1);
    double expect = inside * inside * gsl_cdf_ugaussian_Q(5);
    Box r = box(C, {-1, -1, 5}, {2, 2, INFINITY}, expect * 1e-6);
    EXPECT_NEAR(r.p / expect, 1, 1e-6);
}

TEST(MvnLattice, SingularMatricesOnTheirIndependentDirections)
{
    // rank 2 of 9 (one statistic a rounding away from another: correlation 1 - 1e-12) and rank 2
    // of 3 (a standardized sum of two independent statistics): the box [-t, t] is the
    // complement of the rank-2 tail
    std::vector<double> a = {0.0, 1.41421356e-6, 0.4, 0.8, 1.2, 1.6, 2.0, 2.4, 2.8};
    std::vector<double> C = rank2_matrix(a);
    EXPECT_EQ(correlation_rank(9, C.data()), 2);
    Box r = box(C, std::vector<double>(9, -2.0), std::vector<double>(9, 2.0), 1e-5);
    EXPECT_EQ(r.inform, 0);
    EXPECT_NEAR(r.p, 1 - rank2_tail(a, 2.0), 1e-5);

    const double s = 1 / std::sqrt(2.0);
    std::vector<double> C3 = {1, 0, s, 0, 1, s, s, s, 1};
    EXPECT_EQ(correlation_rank(3, C3.data()), 2);
    r = box(C3, {-2.5, -2.5, -2.5}, {2.5, 2.5, 2.5}, 1e-6);
    EXPECT_NEAR(r.p, 1 - rank2_tail({0.0, M_PI / 2, M_PI / 4}, 2.5), 1e-6);
}

TEST(MvnLattice, OneDirectionIsExact)
{
    // every statistic a multiple of one: the two-sided normal probability, without sampling
    std::vector<double> C = {1, -1, 1, -1, 1, -1, 1, -1, 1};
    EXPECT_EQ(correlation_rank(3, C.data()), 1);
    Box r = box(C, {-2, -3, -2}, {2, 3, 2}, 1e-12);
    EXPECT_NEAR(r.p, 1 - 2 * gsl_cdf_ugaussian_Q(2.0), 1e-15);
    EXPECT_EQ(r.error, 0);
}
