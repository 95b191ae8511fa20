// The eight-trait logistic fit against the one-trait fit, lane by lane and bit for bit.
#include <bit>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nullmodel/nullmodel.h"
#include "numeric/fatal.h"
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
    } catch (const FatalExit &e) {
        f.error = e.text;
    }
    return f;
}

// Fits the traits together and checks every lane against its own fit.
void expect_lanes_match(int N, int D, const double *const *x, const std::vector<std::vector<double>> &traits)
{
    const int lanes = static_cast<int>(traits.size());
    ASSERT_LE(lanes, LOGISTIC_LANES);
    const double *y[LOGISTIC_LANES];
    double *b[LOGISTIC_LANES];
    std::vector<std::vector<double>> coef(traits.size(), std::vector<double>(static_cast<size_t>(D), 0.0));
    for (int l = 0; l < lanes; l++) y[l] = traits[l].data(), b[l] = coef[l].data();
    int status[LOGISTIC_LANES];
    std::exception_ptr error[LOGISTIC_LANES];
    logisticReg_lanes(N, D, lanes, y, x, b, status, error);
    for (int l = 0; l < lanes; l++) {
        SCOPED_TRACE("lane " + std::to_string(l));
        const OneFit one = fit_one(N, D, y[l], x);
        if (!one.error.empty()) {
            ASSERT_TRUE(error[l]) << "the one-trait fit failed: " << one.error;
            try {
                std::rethrow_exception(error[l]);
            } catch (const FatalExit &e) {
                EXPECT_EQ(e.text, one.error);
            }
            continue;
        }
        ASSERT_FALSE(error[l]);
        EXPECT_EQ(status[l], one.status);
        for (int d = 0; d < D; d++)
            EXPECT_EQ(std::bit_cast<uint64_t>(coef[l][d]), std::bit_cast<uint64_t>(one.b[d]))
                << "coefficient " << d << ": " << coef[l][d] << " against " << one.b[d];
    }
}

// Traits of different seeds on one design, so that the lanes take different numbers of
// steps; D = 8 runs the kernel whose column count is known at run time only.
TEST(LogisticLanes, EachLaneIsTheOneTraitFit)
{
    for (long D : {1L, 2L, 4L, 8L})
        for (int lanes : {8, 5, 1}) {
            SCOPED_TRACE("D " + std::to_string(D) + ", lanes " + std::to_string(lanes));
            const PhenoData design = make_trait(40 + D, 300, D, true);
            std::vector<std::vector<double>> traits;
            for (int l = 0; l < lanes; l++) {
                const PhenoData t = make_trait(100 + l, 300, D, true);
                const double *ty = t.y;
                traits.emplace_back(ty, ty + 300);
            }
            expect_lanes_match(300, static_cast<int>(D), design.z, traits);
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
