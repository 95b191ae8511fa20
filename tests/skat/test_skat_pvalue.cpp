// The SKAT p-value against eigenvalues from GSL and Imhof's integral of the mixture of
// one-degree chi-squares, and the cases where the answer is known in closed form.
#include <cmath>

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include "skat/skat.h"
#include "support/gene_columns.h"
#include "support/set_reference.h"

namespace {

struct Skat {
    double T = 0, p = 0;
    int inform = 0;
    SkatStatus status = SKAT_NOT_RUN;
};

Skat dispatch(const std::vector<double> &U, std::vector<std::vector<double>> V, const std::vector<double> &w)
{
    RowTable cov(std::move(V));
    Skat s;
    s.status = ORVEL_metaPval_v2(2, static_cast<int>(U.size()), U.data(), cov.get(), w.data(), &s.T, &s.p, &s.inform);
    return s;
}

// Seeded genes of 6 to 11 variants, binary and quantitative: the program's p-value is the
// exact tail to Davies' accuracy, whether small or large.
TEST(SkatPvalue, MatchesImhofTailOfTheEigenvalues)
{
    const long N = 150;
    for (int g = 0; g < 6; g++) {
        SCOPED_TRACE("gene " + std::to_string(g));
        const RefNull nm = seeded_null_model(90 + g, N, {"", g % 2 == 1, 1 + g % 3});
        std::vector<double> mafs;
        for (int k = 0; k < 6 + g; k++) mafs.push_back(0.005 + 0.01 * ((k * 7 + g) % 5));
        Columns x = raw_columns(300 + 20 * g, N, mafs, 0.0);
        std::vector<int> mac(x.size(), 0);
        for (size_t k = 0; k < x.size(); k++)
            for (long i = 0; i < N; i++) mac[k] += x[k][i] >= 1;
        RefSet ref = ref_score_set(nm, x, mac, 1);
        // Scores inflated in half of the genes, for small p-values.
        if (g >= 3)
            for (double &u : ref.U) u *= 1 + 0.5 * (g - 2);
        std::vector<double> w(x.size());
        skat_weights_sq(static_cast<int>(mafs.size()), mafs.data(), w.data());
        const double expected = ref_skat_pvalue(ref.U, ref.cov, w);
        const Skat s = dispatch(ref.U, ref.cov, w);
        EXPECT_EQ(s.status, SKAT_DONE);
        EXPECT_EQ(s.inform, 0);
        EXPECT_NEAR(s.p, expected, 1e-8) << expected;
        double Q = 0;
        for (size_t k = 0; k < w.size(); k++) Q += w[k] * ref.U[k] * ref.U[k];
        EXPECT_NEAR(s.T, Q, 1e-12 * Q);
    }
}

TEST(SkatPvalue, ClosedFormCases)
{
    // One variant: Q = w U^2 and the tail of a chi-square(1) at U^2 / V.
    const Skat one = dispatch({3.0}, {{4.0}}, {625.0});
    EXPECT_DOUBLE_EQ(one.T, 625.0 * 9);
    EXPECT_NEAR(one.p, gsl_cdf_chisq_Q(9.0 / 4, 1), 1e-8);

    // Two identical columns: one zero eigenvalue dropped, the weights added.
    const Skat twin = dispatch({1.5, 1.5}, {{2.0, 2.0}, {2.0, 2.0}}, {3.0, 5.0});
    const Skat merged = dispatch({1.5}, {{2.0}}, {8.0});
    EXPECT_DOUBLE_EQ(twin.T, merged.T);
    EXPECT_NEAR(twin.p, merged.p, 1e-9);
    EXPECT_NEAR(twin.p, gsl_cdf_chisq_Q(1.5 * 1.5 / 2, 1), 1e-9);

    // A zero-variance column changes neither the statistic nor the p-value.
    const std::vector<std::vector<double>> V = {{2.0, 0.3}, {0.3, 1.0}};
    const Skat base = dispatch({1.0, -2.0}, V, {4.0, 9.0});
    const Skat with_null = dispatch({1.0, 0.0, -2.0}, {{2.0, 0.0, 0.3}, {0.0, 0.0, 0.0}, {0.3, 0.0, 1.0}}, {4.0, 50.0, 9.0});
    EXPECT_EQ(with_null.T, base.T);
    EXPECT_EQ(with_null.p, base.p);
    EXPECT_NEAR(base.p, ref_mixture_tail(ref_skat_eigenvalues(V, {4.0, 9.0}), base.T), 1e-8);

    // No variant with a variance: nothing is computed.
    const Skat none = dispatch({1.0}, {{0.0}}, {1.0});
    EXPECT_EQ(none.status, SKAT_NOT_RUN);
    EXPECT_EQ(none.p, -999);
}

TEST(SkatPvalue, TailsBelowDaviesReachKeepTheirRelativeAccuracy)
{
    // One variant with U^2 / V from 30 (p 4e-8, where Davies' 1e-8 is a quarter of the value) to
    // 1300 (p 1e-285, which Davies gives as 0): the chi-square(1) tail to 1e-6 of itself.
    for (double z2 : {30.0, 50.0, 200.0, 1300.0}) {
        const Skat s = dispatch({std::sqrt(z2 * 4.0)}, {{4.0}}, {625.0});
        const double exact = gsl_cdf_chisq_Q(z2, 1);
        EXPECT_NEAR(s.p / exact, 1.0, 1e-6) << "U^2 / V = " << z2;
    }
    // Above 1e-6 the p-value is Davies' own: a chi-square(1) tail near 2e-6 to Davies' accuracy
    // only.
    const Skat above = dispatch({std::sqrt(22.6 * 4.0)}, {{4.0}}, {625.0});
    EXPECT_GE(above.p, 1e-6);
    EXPECT_NEAR(above.p, gsl_cdf_chisq_Q(22.6, 1), 1e-8);
}

} // namespace
