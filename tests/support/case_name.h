// Names of parameterized test cases: the `name` member of each case.
#pragma once

#include <string>

#include <gtest/gtest.h>

struct CaseName {
    template <class P> std::string operator()(const testing::TestParamInfo<P> &i) const
    {
        return std::string(i.param.name);
    }
};
