// The gene tests reuse their scratch: once a gene has been through the statistics, p-values
// and the refits of the resampled traits, a second gene of the same size allocates nothing.
// This binary replaces the global operator new with one that counts the calls (every array
// of the program, the matrices included, comes from it).
#if defined(__GNUC__) && !defined(__clang__)
// The replaced operators pair malloc with free; GCC takes them for the library's own.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

#include "burden/burden.h"
#include "custom/multi.h"
#include "nullmodel/logistic_lanes.h"
#include "skat/skat.h"
#include "support/dense_carriers.h"
#include "support/gene_columns.h"
#include "vt/thresholds.h"
#include "vt/vt_stats.h"

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
}  // namespace

void *operator new(size_t n)
{
    if (counting) allocations++;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void *operator new(size_t n, const std::nothrow_t &) noexcept
{
    if (counting) allocations++;
    return std::malloc(n ? n : 1);
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }

namespace {

// The allocations made by f.
template <class F> long allocations_of(F &&f)
{
    allocations = 0;
    counting = true;
    f();
    counting = false;
    return allocations;
}

// Everything a gene's SKAT, VT and customized-weight statistics and p-values keep between genes.
struct Scratch {
    ScoreSetWork score_set;
    SkatWork pvalues;
    ThreshWork thresholds;
    CarrierLimits limits;
    std::vector<double> qm, U, weight_sq;
    std::vector<int> mac, null_flag;
    std::vector<SparseColumn> cols;
    RowTable cov{20, 20};
};

// One gene through the statistics of the gene loop; returns what it found, so that the
// statistics are not idle.
int gene_statistics(const ScoreNull &nm, const Carriers &c, const double *maf, const double *q,
                    const double *const *wt, int n_weight, Scratch &s)
{
    const int K = c.K, MAC_LB = 1;
    int informative = skat_scores_carriers(nm, c, MAC_LB, s.mac.data(), s.cols.data(), s.U.data(), s.cov.get(),
                                           s.null_flag.data());
    skat_weights_sq(K, maf, s.weight_sq.data());
    double T, p;
    int inform;
    ORVEL_metaPval_v2(2, K, s.U.data(), s.cov.get(), s.weight_sq.data(), &T, &p, &inform, s.pvalues);
    int n_thresh = 0;
    std::vector<double> &thresh = s.weight_sq;  // room for K thresholds
    getThresh_carriers(MODEL_ADDITIVE, c, maf, MAC_LB, &n_thresh, thresh.data(), s.thresholds);
    informative += vt_stats_carriers(nm, MODEL_ADDITIVE, c, n_thresh, thresh.data(), maf, q, MAC_LB, s.mac.data(),
                                     s.cols.data(), s.U.data(), s.cov.get(), s.null_flag.data(), s.qm, &s.limits);
    ORVEL_metaPval_v2(1, n_thresh, s.U.data(), s.cov.get(), nullptr, &T, &p, &inform, s.pvalues);
    informative += multi_stats_carriers(nm, c, n_weight, wt, q, MAC_LB, s.mac.data(), s.cols.data(), s.U.data(),
                                        s.cov.get(), s.null_flag.data());
    ORVEL_metaPval_v2(1, n_weight, s.U.data(), s.cov.get(), nullptr, &T, &p, &inform, s.pvalues);
    return informative;
}

class GeneScratch : public testing::TestWithParam<TraitCase> {};

TEST_P(GeneScratch, ASecondGeneOfTheSameSizeAllocatesNothing)
{
    const TraitCase tc = GetParam();
    const long N = 400;
    const RefNull ref = seeded_null_model(11, N, tc);
    RowTable z(ref.z), Iz(ref.Iz);
    ScoreNull nm;
    nm.N = static_cast<int>(N), nm.D = static_cast<int>(tc.D), nm.binary = 1, nm.z = z.get();
    nm.centerY = ref.centerY.data(), nm.v = ref.v.data(), nm.Iz = Iz.get();
    Scratch s;
    nm.work = &s.score_set;

    const std::vector<double> maf = {0.002, 0.004, 0.006, 0.01, 0.012, 0.02, 0.025, 0.03, 0.04, 0.008, 0.015, 0.05};
    const int K = static_cast<int>(maf.size());
    Carriers c;
    carriers_clear(c, N);
    for (const auto &col : raw_columns(5, N, maf, 0.01)) carriers_add_dense(c, col.data(), 1);
    carriers_finish(c);
    std::vector<double> q(K, 0.99);
    RowTable wt(3, K);
    for (int k = 0; k < 3; k++)
        for (int j = 0; j < K; j++) wt.get()[k][j] = 1.0 + k * j % 5;
    s.qm.resize(K), s.U.resize(K), s.weight_sq.resize(K), s.mac.resize(K), s.null_flag.resize(K), s.cols.resize(K);

    const int first = gene_statistics(nm, c, maf.data(), q.data(), wt.get(), 3, s);
    ASSERT_GT(first, 3);
    int second = 0;
    EXPECT_EQ(allocations_of([&] { second = gene_statistics(nm, c, maf.data(), q.data(), wt.get(), 3, s); }), 0);
    EXPECT_EQ(second, first);

    // The refits of eight resampled traits at once, on designs of every width.
    constexpr int L = LOGISTIC_LANES;
    std::vector<double> y(static_cast<size_t>(N) * L), coef(static_cast<size_t>(tc.D) * L);
    for (long i = 0; i < N; i++)
        for (int l = 0; l < L; l++) y[static_cast<size_t>(i) * L + l] = (i * 7 + l * 3) % 5 < 2 ? 1.0 : 0.0;
    bool active[L];
    double *fitted[L];
    int status[L];
    std::exception_ptr error[L];
    for (int l = 0; l < L; l++) active[l] = true, fitted[l] = &coef[static_cast<size_t>(l) * tc.D];
    LogisticLanesWork lanes;
    logisticReg_lanes(static_cast<int>(N), static_cast<int>(tc.D), active, y.data(), z.get(), lanes, fitted, status,
                      error);
    EXPECT_EQ(allocations_of([&] {
                  logisticReg_lanes(static_cast<int>(N), static_cast<int>(tc.D), active, y.data(), z.get(), lanes,
                                    fitted, status, error);
              }),
              0);
    for (int l = 0; l < L; l++) EXPECT_FALSE(error[l]) << l;
}

INSTANTIATE_TEST_SUITE_P(Designs, GeneScratch,
                         testing::Values(TraitCase{"three_columns", true, 3}, TraitCase{"sixteen_columns", true, 16}),
                         [](const testing::TestParamInfo<TraitCase> &i) { return std::string(i.param.name); });

}  // namespace
