// The single-variant score test: each result's U, V, Z and p against the score test in
// matrix form (GSL), and a constant column.
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nullmodel/model.h"
#include "single/common_variant.h"
#include "single/single.h"
#include "support/score_reference.h"

namespace {

struct RowCase {
    bool binary;
    long D;
    GeneticModel model;
};

std::string case_text(const RowCase &c);
void PrintTo(const RowCase &c, std::ostream *os) { *os << case_text(c); }

class SingleVariantRows : public testing::TestWithParam<RowCase> {};

TEST_P(SingleVariantRows, MatchMatrixFormScoreTest)
{
    const RowCase rc = GetParam();
    const long N = 400;
    PhenoData t = make_trait(100 + rc.D, N, rc.D, rc.binary);
    const PhenoData &ph = t;
    NullModel nm;
    ASSERT_EQ(fit_null_model(ph, 0, nm), 0);
    std::vector<double> SZ(rc.D);

    // A rare-ish, a common and a major-allele-coded variant, each with missing genotypes.
    const double mafs[] = {0.08, 0.3, 0.7};
    for (int v = 0; v < 3; v++) {
        std::vector<double> g = make_genotypes(7 * v + 1, N, mafs[v], 0.05);
        double sum = 0.0, called = 0.0;
        for (double x : g)
            if (x >= 0) sum += x, called += 1;
        const double m = sum / (2 * called);

        std::vector<double> column = g;
        code_common_variant(column.data(), N, m, rc.model);
        ComResult r = test_common_variant(ph, nm, column.data(), SZ.data());
        RefScore ref = ref_score_test(t, reference_coding(g, m, rc.model));
        SCOPED_TRACE("variant " + std::to_string(v));
        // The logistic fit stops once the log-likelihood changes by less than 1e-8 relative,
        // which can leave its coefficients a few 1e-8 from the exact maximum; that moves U by
        // a few 1e-9 of its null standard deviation. So U and Z of a binary trait are held to
        // 8 digits at the scale of their standard deviation (sqrt(V), and 1), every other
        // value to 8 significant digits.
        const double U_scale = rc.binary ? std::sqrt(ref.V) : 0.0, Z_scale = rc.binary ? 1.0 : 0.0;
        EXPECT_LE(std::fabs(r.U - ref.U), 1e-8 * std::fmax(std::fabs(ref.U), U_scale)) << r.U << " vs " << ref.U;
        EXPECT_LE(std::fabs(r.Z - ref.Z), 1e-8 * std::fmax(std::fabs(ref.Z), Z_scale)) << r.Z << " vs " << ref.Z;
        EXPECT_TRUE(close_rel(r.V, ref.V, 1e-8)) << r.V << " vs " << ref.V;
        EXPECT_TRUE(close_rel(r.pvalue, ref.p, 1e-8)) << r.pvalue << " vs " << ref.p;
    }
}

std::vector<RowCase> row_cases()
{
    std::vector<RowCase> cases;
    for (bool binary : {true, false})
        for (long D : {1L, 2L, 4L})
            for (GeneticModel m : {MODEL_ADDITIVE, MODEL_DOMINANT, MODEL_RECESSIVE})
                cases.push_back({binary, D, m});
    return cases;
}

std::string case_text(const RowCase &c)
{
    static const char *const models[] = {"additive", "dominant", "recessive"};
    return std::string(c.binary ? "binary" : "quantitative") + "_D" + std::to_string(c.D) + "_" +
           models[static_cast<int>(c.model) - 1];
}

std::string row_case_name(const testing::TestParamInfo<RowCase> &info) { return case_text(info.param); }

INSTANTIATE_TEST_SUITE_P(TraitsCovariatesModels, SingleVariantRows, testing::ValuesIn(row_cases()), row_case_name);


TEST(SingleVariantRows, ConstantColumnIsNeverScored)
{
    // Every subject a carrier: V is zero only up to rounding, so Z could be anything.
    for (bool binary : {true, false}) {
        PhenoData ph = make_trait(61, 50, 3, binary);
        NullModel nm;
        fit_null_model(ph, 0, nm);
        std::vector<double> column(50, 1.0), SZ(3);
        ComResult r = test_common_variant(ph, nm, column.data(), SZ.data());
        EXPECT_EQ(r.pvalue, 99.0);
        EXPECT_TRUE(std::isnan(r.Z));
    }
}

} // namespace
