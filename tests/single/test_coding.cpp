// Coding of a common variant's genotypes for the three genetic models, missing values filled.
#include <vector>

#include <gtest/gtest.h>

#include "single/single.h"

TEST(CommonVariantCoding, ThreeModels)
{
    const double m = 0.3;
    // Counts, dosages, the missing code -1 and another negative value.
    const std::vector<double> g = {0, 1, 2, 0.5, 1.5, -1, -0.5, 1.0000001};
    struct Case {
        GeneticModel model;
        std::vector<double> expect;
    } cases[] = {
        // Every negative value is imputed with the expected count.
        {MODEL_ADDITIVE, {0, 1, 2, 0.5, 1.5, 0.6, 0.6, 1.0000001}},
        // Carrier indicator; only an exact -1 is imputed, with P(at least one copy).
        {MODEL_DOMINANT, {0, 1, 1, 1, 1, 1 - 0.7 * 0.7, -0.5, 1}},
        // Two copies; 1 becomes 0, a dosage below 1 stays, only -1 is imputed with m^2.
        {MODEL_RECESSIVE, {0, 0, 1, 0.5, 1, 0.09, -0.5, 1}},
    };
    for (const Case &c : cases) {
        std::vector<double> x = g;
        code_common_variant(x.data(), static_cast<long>(x.size()), m, c.model);
        for (size_t i = 0; i < x.size(); i++)
            EXPECT_DOUBLE_EQ(x[i], c.expect[i]) << "model " << static_cast<int>(c.model) << " value " << g[i];
    }
}

// The frequency is the coded allele's and is not folded: a major-allele coding imputes with it.
TEST(CommonVariantCoding, UnfoldedFrequencyImputes)
{
    std::vector<double> x = {2, -1, 1};
    code_common_variant(x.data(), 3, 0.8, MODEL_ADDITIVE);
    EXPECT_DOUBLE_EQ(x[1], 1.6);
}
