// The lane kernels of the resampling engine against the dense score of each resample: on
// a block generated for several resamples at once, the |Z| of a burden score and the EREC
// statistic of every resample must equal, to the last bit, those computed one resample at
// a time from generate_resample's null model with the dense routines.
#include <bit>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "nullmodel/nullmodel.h"
#include "numeric/matrix.h"
#include "resample/block_stats.h"
#include "erec/erec.h"
#include "support/dense_erec.h"
#include "support/serial_resample.h"
#include "support/case_name.h"

namespace {

struct KernelCase {
    const char *name;
    bool binary;
    int D;                 // design columns, the intercept included
    bool constant_variant; // a variant without variance: no EREC slope exists (quantitative)
};
void PrintTo(const KernelCase &c, std::ostream *os) { *os << c.name; }

// 37: the last lane group is not full; K: the 17 rare variants' slopes take three passes of
// up to eight.
constexpr int N = 83, K = 19, RESAMPLES = 37;
constexpr double MAF_UB = 0.05, DELTA = 1.0;

// A seeded trait, design and gene, with the model the resampling needs.
struct Fixture {
    std::vector<double> y, scaleY, RY, addZ, pY, mleZ, centerY;
    DMat z, Iz, x, x0;
    std::vector<double> maf;
    ResampleModel m;

    explicit Fixture(const KernelCase &c) : z(0, N - 1, 0, c.D - 1), Iz(0, c.D - 1, 0, c.D - 1), x(0, N - 1, 0, K - 1),
                                            x0(0, N - 1, 0, K - 1)
    {
        std::mt19937 r(11 + c.D);
        std::normal_distribution<double> normal;
        std::uniform_real_distribution<double> u;
        y.resize(N), scaleY.resize(N), RY.resize(N), addZ.resize(N), pY.resize(N), centerY.resize(N);
        mleZ.assign(static_cast<size_t>(c.D), 0.0);
        for (int i = 0; i < N; i++) {
            z[i][0] = 1.0;
            for (int d = 1; d < c.D; d++) z[i][d] = normal(r);
            y[i] = c.binary ? (u(r) < 0.4 ? 1.0 : 0.0) : normal(r) + 0.5 * (c.D > 1 ? z[i][1] : 0.0);
        }
        // Rare variants with carriers, missing genotypes (x0 < 0, filled in x) and two variants
        // above MAF_UB, whose weights are 0.
        for (int j = 0; j < K; j++) maf.push_back(j == 3 || j == 12 ? 0.2 : 0.01 + 0.005 * (j % 7));
        for (int i = 0; i < N; i++)
            for (int j = 0; j < K; j++) {
                const double a = u(r);
                x0[i][j] = a < 0.03 ? -1.0 : a < 0.03 + 2 * maf[j] ? (a < 0.035 ? 2.0 : 1.0) : 0.0;
                x[i][j] = x0[i][j] < 0 ? 2 * maf[j] : x0[i][j];
                if (c.constant_variant && j == 2) x[i][j] = x0[i][j] = 1.0;
            }
        m.N = N, m.D = c.D, m.binary = c.binary, m.y = y.data(), m.z = z.get();
        if (c.binary) {
            double cases = 0.0;
            for (double v : y) cases += v;
            if (c.D > 1) p_null(N, c.D, y.data(), z.get(), pY.data());
            mleZ[0] = std::log(cases / N / (1 - cases / N));
            m.pY = pY.data();
        } else {
            double mean = 0.0, ss = 0.0;
            for (double v : y) mean += v / N;
            for (double v : y) ss += (v - mean) * (v - mean);
            for (int i = 0; i < N; i++) scaleY[i] = (y[i] - mean) / std::sqrt(ss / (N - 1));
            double SigmaSQ;
            score_yz_quanTrait(N, c.D, scaleY.data(), z.get(), centerY.data(), &SigmaSQ, Iz.get());
            linearResidual(N, c.D, scaleY.data(), z.get(), RY.data());
            for (int i = 0; i < N; i++) addZ[i] = scaleY[i] - centerY[i];
            for (double v : scaleY) mleZ[0] += v / N;
            m.scaleY = scaleY.data(), m.RY = RY.data(), m.addZ = addZ.data(), m.Iz = Iz.get();
        }
        m.mleZ = mleZ.data();
    }
};

bool same_bits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b); }

class LaneKernels : public testing::TestWithParam<KernelCase> {};

TEST_P(LaneKernels, EqualTheDenseStatisticOfEachResample)
{
    const KernelCase &c = GetParam();
    Fixture f(c);
    const ResampleModel &m = f.m;
    CoefficientPool pool, dense_pool;
    ASSERT_TRUE(allocate_pool(pool, c.D) && allocate_pool(dense_pool, c.D));
    ResampleBlock blk;
    generate_block(m, pool, 0, RESAMPLES, true, 2, blk);

    // The gene's burden score: its rare variants summed, missing genotypes filled.
    std::vector<double> S(N, 0.0);
    for (int i = 0; i < N; i++)
        for (int j = 0; j < K; j++)
            if (f.maf[j] <= MAF_UB) S[i] += f.x[i][j];
    SparseScore sparse;
    prepare_score(m, S.data(), sparse);
    ErecScore erec;
    prepare_erec(m, K, f.x.get(), f.x0.get(), f.maf.data(), MAF_UB, DELTA, erec);

    Resample r;
    r.allocate(N, c.D);
    DMat S_opp(0, 1, 0, N - 1);
    std::vector<double> SZ(static_cast<size_t>(c.D)), scratch;
    int nan_erec = 0;
    for (int g = 0; g < blk.groups(); g++) {
        double T[BLOCK_LANES], E[BLOCK_LANES];
        group_stat(m, blk, g, sparse, T);
        erec_group_stat(m, blk, g, erec, scratch, E);
        for (int l = 0; l < BLOCK_LANES && g * BLOCK_LANES + l < RESAMPLES; l++) {
            const long s = g * BLOCK_LANES + l;
            RandomStreams rng = streams_at(m, s);
            ASSERT_EQ(generate_resample(m, dense_pool, rng, s, r), blk.status[static_cast<size_t>(s)]);
            EXPECT_PRED2(same_bits, T[l], resampled_stat(m, r, S.data(), SZ.data())) << "resample " << s;
            if (c.binary)
                getS_opp(N, K, r.permY.data(), f.x0.get(), f.x.get(), S_opp.get(), f.maf.data(), MAF_UB, DELTA);
            else
                getS_opp_quan(N, K, r.permY.data(), f.x.get(), S_opp.get(), f.maf.data(), MAF_UB, DELTA);
            const double dense = erec_combine(resampled_stat(m, r, S_opp[0], SZ.data()),
                                              resampled_stat(m, r, S_opp[1], SZ.data()));
            EXPECT_PRED2(same_bits, E[l], dense) << "EREC, resample " << s;
            nan_erec += std::isnan(E[l]);
        }
    }
    EXPECT_EQ(nan_erec, c.constant_variant ? RESAMPLES : 0);
}

const KernelCase kernel_cases[] = {
    {"binary_permutation", true, 1, false},      {"binary_bootstrap", true, 3, false},
    {"binary_bootstrap_wide", true, 8, false},   {"quant_permutation", false, 1, false},
    {"quant_residuals", false, 4, false},        {"quant_residuals_wide", false, 7, false},
    {"quant_constant_variant", false, 2, true},
    // Designs wider than the fixed kernels' six columns, as with many principal components.
    {"binary_bootstrap_12", true, 12, false},    {"quant_residuals_17", false, 17, false},
};
INSTANTIATE_TEST_SUITE_P(EveryGeneration, LaneKernels, testing::ValuesIn(kernel_cases), CaseName());

} // namespace
