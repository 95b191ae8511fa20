// The number formats of the result files at the ends of the double range.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "output/format.h"

TEST(Format, PValueFieldsAndTheNARule)
{
    const struct {
        double p;
        const char *text;
    } cases[] = {
        {0.0, "\t0.0000E+00"},
        {-0.0, "\t-0.0000E+00"},
        {1.0, "\t1.0000E+00"},
        {std::nextafter(1.0, 2.0), "\tNA"}, // just above 1 is not a p-value
        {99.0, "\tNA"},                     // the not-computed mark
        {std::numeric_limits<double>::denorm_min(), "\t4.9407E-324"},
        {1.52397060483e-23, "\t1.5240E-23"},
        {NAN, "\tNA"},
        {INFINITY, "\tNA"},
    };
    for (const auto &c : cases) {
        std::string line;
        append_pvalue(line, c.p);
        EXPECT_EQ(line, c.text) << c.p;
    }
}

TEST(Format, ScoreFields)
{
    const struct {
        const char *fmt;
        double x;
        const char *text;
    } cases[] = {
        {"%.9E", 0.0, "\t0.000000000E+00"},
        {"%.9E", -0.0, "\t-0.000000000E+00"},
        {"%.9E", 1.7976931348623157e308, "\t1.797693135E+308"},
        {"%.9E", -2.5e-310, "\t-2.500000000E-310"},
        {"%.4E", -1.78225e0, "\t-1.7822E+00"}, // the stored double lies below the tie
        {"%.4E", NAN, "\tNAN"},
        {"%.4E", -INFINITY, "\t-INF"},
    };
    for (const auto &c : cases) {
        std::string line;
        append_field(line, c.fmt, c.x);
        EXPECT_EQ(line, c.text) << c.fmt << " " << c.x;
    }
    std::string line;
    append_field(line, "%d", -2147483647 - 1);
    EXPECT_EQ(line, "\t-2147483648");
}
