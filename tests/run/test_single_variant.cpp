// Single-variant tests: each row's U, V, Z and p against the score test in matrix form
// (GSL), and the stage through the program: filters, NA rows, warnings, file errors.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run/com_output.h"
#include "run/stages.h"
#include "single/single.h"
#include "support/cli.h"
#include "support/score_reference.h"

namespace {

PhenoData pheno_of(const TraitData &t)
{
    PhenoData p;
    p.NROW = t.N, p.NCOL = t.D, p.BINARY_Y = t.binary;
    p.y = DVec(0, t.N - 1);
    p.z = DMat(0, t.N - 1, 0, t.D - 1);
    for (long i = 0; i < t.N; i++) {
        p.y[i] = t.y[i];
        for (long d = 0; d < t.D; d++) p.z[i][d] = t.z[i][d];
    }
    return p;
}

// Coding of allele counts written out directly: missing values get their expectation.
std::vector<double> reference_coding(const std::vector<double> &g, double m, GeneticModel model)
{
    std::vector<double> s(g.size());
    for (size_t i = 0; i < g.size(); i++) {
        const bool missing = g[i] < 0;
        switch (model) {
        case GeneticModel::additive: s[i] = missing ? 2 * m : g[i]; break;
        case GeneticModel::dominant: s[i] = missing ? 1 - (1 - m) * (1 - m) : (g[i] >= 1 ? 1 : 0); break;
        case GeneticModel::recessive: s[i] = missing ? m * m : (g[i] == 2 ? 1 : 0); break;
        }
    }
    return s;
}

struct RowCase {
    bool binary;
    long D;
    GeneticModel model;
};

class SingleVariantRows : public testing::TestWithParam<RowCase> {};

TEST_P(SingleVariantRows, MatchMatrixFormScoreTest)
{
    const RowCase rc = GetParam();
    const long N = 400;
    TraitData t = make_trait(100 + rc.D, N, rc.D, rc.binary);
    PhenoData ph = pheno_of(t);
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
        EXPECT_TRUE(close_rel(r.U, ref.U, 1e-8)) << r.U << " vs " << ref.U;
        EXPECT_TRUE(close_rel(r.V, ref.V, 1e-8)) << r.V << " vs " << ref.V;
        EXPECT_TRUE(close_rel(r.Z, ref.Z, 1e-8)) << r.Z << " vs " << ref.Z;
        EXPECT_TRUE(close_rel(r.pvalue, ref.p, 1e-8)) << r.pvalue << " vs " << ref.p;
    }
}

std::vector<RowCase> row_cases()
{
    std::vector<RowCase> cases;
    for (bool binary : {true, false})
        for (long D : {1L, 2L, 4L})
            for (GeneticModel m : {GeneticModel::additive, GeneticModel::dominant, GeneticModel::recessive})
                cases.push_back({binary, D, m});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(TraitsCovariatesModels, SingleVariantRows, testing::ValuesIn(row_cases()),
                         [](const testing::TestParamInfo<RowCase> &i) {
                             const char *model[] = {"additive", "dominant", "recessive"};
                             return std::string(i.param.binary ? "binary" : "quantitative") + "_D" +
                                    std::to_string(i.param.D) + "_" + model[static_cast<int>(i.param.model)];
                         });

} // namespace
