// The mark of a p-value that was not computed, and the rules that read a p-value slot.
#pragma once

#include <cmath>

// A p-value slot that holds this was not computed: every slot starts with it, and the result
// files and logs print it as "NA".
inline constexpr double PVALUE_NOT_COMPUTED = 99.0;

// The maximum test and SKAT leave this when no statistic of theirs is valid. It passes the
// "NA" rule below and would print as a number; pvalue_computed() rejects it.
inline constexpr double PVALUE_NO_STATISTIC = -999.0;

// The "NA" rule of the result files and logs: p prints as a number unless it is NaN or above
// 1 (PVALUE_NOT_COMPUTED, or 2, the SKAT value of a failed Davies integration).
inline bool pvalue_ok(double p) { return !std::isnan(p) && p <= 1.0; }

// Whether p was computed: a number in [0, 1]. Every mark above fails; a combination of
// p-values and the resampling of a test count only these.
inline bool pvalue_computed(double p) { return pvalue_ok(p) && p >= 0; }
