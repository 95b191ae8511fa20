// The VT thresholds of a gene: distinct MAFs screened by the burden carrier count, merged by
// rounding to fewer significant digits once more than 20 remain; and the rounding itself.
#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_name.h"
#include "support/dense_vt.h"
#include "vt/thresholds.h"

namespace {

struct ThreshCase {
    const char *name;
    int model, MAC_LB;
    std::vector<double> maf;
    std::vector<std::vector<double>> carriers;  // per variant: its genotype at subjects 0, 1, ...
    std::vector<double> expected;
};

// from / scale, ..., to / scale: the doubles nearest the decimal values.
std::vector<double> steps(int from, int to, double scale)
{
    std::vector<double> v;
    for (int k = from; k <= to; k++) v.push_back(k / scale);
    return v;
}

template <class... V> std::vector<double> join(V... parts)
{
    std::vector<double> out;
    (out.insert(out.end(), parts.begin(), parts.end()), ...);
    return out;
}

// Each variant gets one heterozygous carrier of its own unless the case names its genotypes.
std::vector<std::vector<double>> genotypes(const ThreshCase &c, int N)
{
    std::vector<std::vector<double>> x0(N, std::vector<double>(c.maf.size(), 0.0));
    for (size_t k = 0; k < c.maf.size(); k++) {
        if (c.carriers.empty()) {
            x0[k][k] = 1;
            continue;
        }
        for (size_t i = 0; i < c.carriers[k].size(); i++) x0[i][k] = c.carriers[k][i];
    }
    return x0;
}

void PrintTo(const ThreshCase &c, std::ostream *os) { *os << c.name; }

class Thresholds : public testing::TestWithParam<ThreshCase> {};

TEST_P(Thresholds, DerivedFromTheGenesMafs)
{
    const ThreshCase &c = GetParam();
    const int K = static_cast<int>(c.maf.size()), N = K + 2;
    std::vector<std::vector<double>> x0 = genotypes(c, N);
    std::vector<const double *> rows;
    for (auto &r : x0) rows.push_back(r.data());
    std::vector<double> thresh(K, -1.0);
    int n = -1;
    getThresh(c.model, N, K, rows.data(), c.maf.data(), c.MAC_LB, &n, thresh.data());
    thresh.resize(n);
    EXPECT_EQ(thresh, c.expected);
}

std::vector<double> reversed(std::vector<double> v) { return {v.rbegin(), v.rend()}; }

const ThreshCase thresh_cases[] = {
    {"repeated_mafs", 1, 1, {0.01, 0.02, 0.01, 0.03, 0.02}, {}, {0.01, 0.02, 0.03}},
    {"merged_at_two_digits", 1, 1, steps(101, 121, 1e5), {}, {0.00104, 0.00114, 0.00121}},
    {"merged_at_one_digit_in_gene_order", 1, 1, reversed(steps(1, 30, 100.0)), {},
     reversed(join(steps(1, 9, 100.0), std::vector<double>{0.14, 0.24, 0.30}))},
    {"smallest_dropped_beyond_20", 1, 1,
     join(steps(1, 9, 1e4), steps(1, 9, 1e3), steps(1, 9, 1e2)), {},
     join(steps(8, 9, 1e4), steps(1, 9, 1e3), steps(1, 9, 1e2))},
    // The candidate 0.01 has one carrier, below MAC_LB 2; the larger 0.02 counts both.
    {"screened_by_carrier_count", 1, 2, {0.01, 0.02}, {}, {0.02}},
    {"gene_below_carrier_bound", 2, 3, {0.01, 0.02}, {}, {}},
    // Recessive: subject 0's two single alleles make a double carrier from 0.02 on.
    {"recessive_double_carrier", 3, 1, {0.01, 0.02, 0.03}, {{1, 0}, {1, 0}, {0, 2}}, {0.02, 0.03}},
};
INSTANTIATE_TEST_SUITE_P(Cases, Thresholds, testing::ValuesIn(thresh_cases), CaseName());

TEST(SigDigit, RoundsHalfUpToSignificantDigits)
{
    const struct {
        double v;
        int dig;
        double expected;
    } cases[] = {{0.0012345, 3, 0.00123}, {0.0012345, 2, 0.0012}, {0.0012345, 1, 0.001},
                 {0.15, 1, 0.2},          {0.0995, 2, 0.1},       {0.00121, 2, 0.0012}};
    for (const auto &c : cases) {
        double v = c.v;
        sigDigit(1, &v, c.dig);
        EXPECT_EQ(v, c.expected) << c.v << " to " << c.dig;
    }
}

TEST(BubbleRank, EqualValuesRankedInTheirOrder)
{
    const double a[] = {0.3, 0.1, 0.3, 0.2};
    double rank[4];
    stable_ranks(4, a, rank);
    EXPECT_EQ(std::vector<double>(rank, rank + 4), (std::vector<double>{3, 1, 4, 2}));
}

// The ranks through a reused buffer, for lists with many ties of several lengths (a long one
// first, so the buffer holds more than the next list), against a stable sort of the indices.
TEST(BubbleRank, ReusedBufferMatchesStableSort)
{
    std::mt19937 gen(11);
    std::vector<std::pair<double, int>> order;
    for (int n : {60, 25, 21, 3, 40}) {
        std::vector<double> a(static_cast<size_t>(n));
        for (double &x : a) x = static_cast<double>(gen() % 7) / 100;
        std::vector<int> idx(static_cast<size_t>(n));
        std::iota(idx.begin(), idx.end(), 0);
        std::stable_sort(idx.begin(), idx.end(), [&](int x, int y) { return a[x] < a[y]; });
        std::vector<double> expected(static_cast<size_t>(n)), rank(static_cast<size_t>(n));
        for (int r = 0; r < n; r++) expected[static_cast<size_t>(idx[r])] = r + 1;
        stable_ranks(n, a.data(), rank.data(), order);
        EXPECT_EQ(rank, expected) << n;
    }
}

} // namespace
