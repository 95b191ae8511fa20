// Names of parameterized test cases: the `name` member of each case, or the number of
// covariates.
#pragma once

#include <string>

#include <gtest/gtest.h>

// Parameterized tests over a number of covariates: "2_covariates".
struct CovariateCount {
    std::string operator()(const testing::TestParamInfo<long> &i) const
    {
        return std::to_string(i.param) + (i.param == 1 ? "_covariate" : "_covariates");
    }
};

struct CaseName {
    template <class P> std::string operator()(const testing::TestParamInfo<P> &i) const
    {
        return std::string(i.param.name);
    }
};
