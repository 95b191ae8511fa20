// The eight-trait logistic fit and null model against the one-trait ones, lane by lane and
// bit for bit.
#include <bit>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nullmodel/logistic_lanes.h"
#include "nullmodel/nullmodel.h"
#include "numeric/matrix.h"
#include "numeric/error.h"
#include "support/score_reference.h"

namespace {

// The one-trait fit of y: status, coefficients and the report of an error ("" when none).
struct OneFit {
    int status = -1;
    std::vector<double> b;
    std::string error;
};

OneFit fit_one(int N, int D, const double *y, const double *const *x)
{
    OneFit f;
    f.b.assign(static_cast<size_t>(D), 0.0);
    try {
        f.status = logisticReg_v0(N, D, y, x, f.b.data());
    } catch (const kovra::Error &e) {
        f.error = e.text;
    }
    return f;
}

// The one-trait null model of y under gamma: centerY, v, Iz (row-major) and the report of
// an error ("" when none).
struct OneNull {
    std::vector<double> centerY, v, Iz;
    std::string error;
};

OneNull null_one(int N, int D, const double *y, const double *const *x, const double *gamma)
{
    OneNull f;
    f.centerY.assign(static_cast<size_t>(N), 0.0);
    f.v.assign(static_cast<size_t>(N), 0.0);
    DMat Iz(0, D - 1, 0, D - 1);
    try {
        score_yz_gamma(N, D, y, x, gamma, f.centerY.data(), f.v.data(), Iz);
    } catch (const kovra::Error &e) {
        f.error = e.text;
        return f;
    }
    for (int d = 0; d < D; d++)
        for (int dd = 0; dd < D; dd++) f.Iz.push_back(Iz[d][dd]);
    return f;
}

void expect_same_bits(double got, double want, const std::string &what)
{
    EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want)) << what << ": " << got << " against " << want;
}

// A lane's error must be the one-trait routine's report.
void expect_error(const std::exception_ptr &error, const std::string &want)
{
    ASSERT_TRUE(error) << "the one-trait routine failed: " << want;
    try {
        std::rethrow_exception(error);
    } catch (const kovra::Error &e) {
        EXPECT_EQ(e.text, want);
    }
}

constexpr int L = LOGISTIC_LANES;

// The null models of the lanes under coefficients gamma (fitted: w.e is that of the fit)
// against the one-trait null model, bit for bit.
void expect_nulls_match(int N, int D, const double *const *x, const std::vector<std::vector<double>> &traits,
                        const std::vector<double> &y, const bool *active, const double *const *gamma, bool fitted,
                        LogisticLanesWork &w)
{
    SCOPED_TRACE(fitted ? "null model after the fit" : "null model of given coefficients");
    std::vector<double> centerY(y.size(), -1.0), v(y.size(), -1.0);
    std::vector<std::vector<double>> Iz(L, std::vector<double>(static_cast<size_t>(D) * D, -1.0));
    double *iz[L];
    for (int l = 0; l < L; l++) iz[l] = Iz[l].data();
    std::exception_ptr error[L];
    score_yz_gamma_lanes(N, D, active, y.data(), x, gamma, fitted, w, centerY.data(), v.data(), iz, error);
    for (int l = 0; l < L; l++) {
        if (!active[l]) continue;
        SCOPED_TRACE("lane " + std::to_string(l));
        const OneNull one = null_one(N, D, traits[l].data(), x, gamma[l]);
        if (!one.error.empty()) {
            expect_error(error[l], one.error);
            continue;
        }
        ASSERT_FALSE(error[l]);
        for (int i = 0; i < N; i++) {
            expect_same_bits(centerY[static_cast<size_t>(i) * L + l], one.centerY[i], "centerY " + std::to_string(i));
            expect_same_bits(v[static_cast<size_t>(i) * L + l], one.v[i], "v " + std::to_string(i));
        }
        for (int k = 0; k < D * D; k++) expect_same_bits(Iz[l][k], one.Iz[k], "Iz " + std::to_string(k));
    }
}

// Fits the traits together (in the first lanes, or every other lane) and checks every lane
// against its own fit, then the null models of the fitted lanes against their own.
void expect_lanes_match(int N, int D, const double *const *x, const std::vector<std::vector<double>> &traits,
                        bool spread = false)
{
    const int lanes = static_cast<int>(traits.size());
    ASSERT_LE(lanes, spread ? L / 2 : L);
    // Trait k in lane k, or in lane 2k when spread; the other lanes hold values that are no trait.
    std::vector<std::vector<double>> in_lane(L, std::vector<double>(static_cast<size_t>(N), 0.5));
    bool active[L] = {};
    for (int k = 0; k < lanes; k++) {
        const int l = spread ? 2 * k : k;
        in_lane[l] = traits[k];
        active[l] = true;
    }
    std::vector<double> y(static_cast<size_t>(N) * L);
    for (int i = 0; i < N; i++)
        for (int l = 0; l < L; l++) y[static_cast<size_t>(i) * L + l] = in_lane[l][i];
    std::vector<std::vector<double>> coef(L, std::vector<double>(static_cast<size_t>(D), -7.0));
    double *b[L];
    for (int l = 0; l < L; l++) b[l] = coef[l].data();
    int status[L];
    std::exception_ptr error[L];
    LogisticLanesWork w;
    logisticReg_lanes(N, D, active, y.data(), x, w, b, status, error);
    bool fitted[L] = {};
    const double *gamma[L] = {};
    for (int l = 0; l < L; l++) {
        if (!active[l]) {
            for (int d = 0; d < D; d++) EXPECT_EQ(coef[l][d], -7.0) << "lane " << l << " is not active";
            continue;
        }
        SCOPED_TRACE("lane " + std::to_string(l));
        const OneFit one = fit_one(N, D, in_lane[l].data(), x);
        if (!one.error.empty()) {
            expect_error(error[l], one.error);
            continue;
        }
        ASSERT_FALSE(error[l]);
        EXPECT_EQ(status[l], one.status);
        for (int d = 0; d < D; d++) expect_same_bits(coef[l][d], one.b[d], "coefficient " + std::to_string(d));
        fitted[l] = true;
        gamma[l] = b[l];
    }
    expect_nulls_match(N, D, x, in_lane, y, fitted, gamma, true, w);
    LogisticLanesWork fresh;
    expect_nulls_match(N, D, x, in_lane, y, fitted, gamma, false, fresh);
}

// Traits of different seeds on one design, so that the lanes take different numbers of
// steps; D = 8 runs the kernels whose column count is known at run time only. The last
// case leaves every other lane idle.
TEST(LogisticLanes, EachLaneIsTheOneTraitFit)
{
    for (long D : {1L, 2L, 4L, 8L})
        for (int lanes : {8, 5, 1, 4}) {
            const bool spread = lanes == 4;
            SCOPED_TRACE("D " + std::to_string(D) + ", lanes " + std::to_string(lanes) + (spread ? " spread" : ""));
            const PhenoData design = make_trait(40 + D, 300, D, true);
            std::vector<std::vector<double>> traits;
            for (int l = 0; l < lanes; l++) {
                const PhenoData t = make_trait(100 + l, 300, D, true);
                const double *ty = t.y;
                traits.emplace_back(ty, ty + 300);
            }
            expect_lanes_match(300, static_cast<int>(D), design.z, traits, spread);
        }
}

// Lanes that end apart from the others: a trait whose covariate separates its classes
// (halved steps, then 5000 steps without converging), a trait of one class (its inverse
// fails, and that lane alone stops) and ordinary ones beside them.
TEST(LogisticLanes, LanesThatFailOrNeverConvergeLeaveTheOthersAlone)
{
    const double x[6] = {1.0, 0.5, 0.75, -200.0, 0.1, -0.3};
    DMat z(0, 5, 0, 1);
    for (int i = 0; i < 6; i++) z[i][0] = 1.0, z[i][1] = x[i];
    const std::vector<std::vector<double>> traits = {
        {1, 0, 1, 0, 0, 1}, {1, 1, 1, 0, 1, 1}, {1, 1, 1, 1, 1, 1}, {0, 1, 1, 0, 1, 0}, {0, 0, 0, 0, 0, 0},
    };
    expect_lanes_match(6, 2, z, traits);
}

// On this small seeded set the log-likelihood of the first trait still falls after 15 halved
// steps, twice, and the fit takes the last halved step each time.
TEST(LogisticLanes, HalvingRunsOutAsInTheOneTraitFit)
{
    const PhenoData design = make_trait(1035, 8, 2, true);
    std::vector<std::vector<double>> traits;
    for (uint64_t seed : {1035, 1102, 1106, 7}) {
        const PhenoData t = make_trait(seed, 8, 2, true);
        const double *ty = t.y;
        traits.emplace_back(ty, ty + 8);
    }
    expect_lanes_match(8, 2, design.z, traits);
}

} // namespace

namespace {

// Many traits, so that the last steps of some fits change the log-likelihood by no more than
// its rounding: there too each lane must take the one-trait fit's halvings and steps.
TEST(LogisticLanes, ManyTraitsTakeTheOneTraitSteps)
{
    for (int N : {60, 400})
        for (long D : {2L, 3L}) {
            SCOPED_TRACE("N " + std::to_string(N) + ", D " + std::to_string(D));
            const PhenoData design = make_trait(70 + D, N, D, true);
            for (int group = 0; group < 25; group++) {
                std::vector<std::vector<double>> traits;
                for (int l = 0; l < LOGISTIC_LANES; l++) {
                    const PhenoData t = make_trait(1000 + 8 * group + l, N, D, true);
                    const double *ty = t.y;
                    traits.emplace_back(ty, ty + N);
                }
                expect_lanes_match(N, static_cast<int>(D), design.z, traits);
                if (HasFatalFailure() || HasNonfatalFailure()) return;
            }
        }
}

} // namespace
