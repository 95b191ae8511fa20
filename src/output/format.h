// Number formats of the result files. A p-value slot holds PVALUE_NOT_COMPUTED when it was
// not computed: any value above 1, and NaN, is written "NA" (pvalue_ok).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

#include "numeric/pvalue.h"

// Appends "\t%.4E" of p, or "\tNA" when p fails the NA rule.
inline void append_pvalue(std::string &line, double p)
{
    if (!pvalue_ok(p)) {
        line += "\tNA";
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "\t%.4E", p);
    line += buf;
}

// Appends "\t" and x in the printf format fmt (for example "%.9E" or "%d").
template <class T> inline void append_field(std::string &line, const char *fmt, T x)
{
    char buf[64];
    buf[0] = '\t';
    std::snprintf(buf + 1, sizeof buf - 1, fmt, x);
    line += buf;
}
