// Eight doubles side by side, and a natural logarithm over them whose error is bounded, for
// sums that only steer decisions: a caller that needs the library's own values computes them
// whenever the bound leaves a decision open.
#pragma once

#include <cstring>

#include "clones.h"

// Values of eight lanes. They go by reference only, so that no call passes a vector by value.
typedef double LaneVec __attribute__((vector_size(8 * sizeof(double)), aligned(sizeof(double))));
typedef long long LaneInt __attribute__((vector_size(8 * sizeof(long long)), aligned(sizeof(long long))));

KOVRA_ALWAYS_INLINE void load(LaneVec &v, const double *p) { std::memcpy(&v, p, sizeof v); }
KOVRA_ALWAYS_INLINE void store(double *p, const LaneVec &v) { std::memcpy(p, &v, sizeof v); }

// lane_log lies within 2^-50 of the library's log relative to it for x >= 1 (the tests check
// this; the worst seen is near 2^-51). Callers bound the distance between the two by
// LANE_LOG_REL_ERROR, four times that.
inline constexpr double LANE_LOG_REL_ERROR = 16.0 / 4503599627370496.0;  // 16 x 2^-52

// log(x) of each lane for x >= 1: x = 2^k m with m in [sqrt(1/2), sqrt(2)), and
// log(m) = 2 atanh(s) with s = (m - 1) / (m + 1), |s| < 0.172, summed to the term s^23.
// Infinity gives infinity and NaN gives NaN; x below 1 is not handled.
KOVRA_ALWAYS_INLINE void lane_log(const LaneVec &x, LaneVec &out)
{
    constexpr double LN2_HI = 6.93147180369123816490e-01;  // ln 2 to 32 bits: k LN2_HI is exact
    constexpr double LN2_LO = 1.90821492927058770002e-10;
    constexpr double SQRT2 = 1.41421356237309504880;
    LaneInt bits;
    std::memcpy(&bits, &x, sizeof bits);
    LaneInt k = (bits >> 52) - 1023;
    const LaneInt mbits = (bits & 0x000FFFFFFFFFFFFFLL) | 0x3FF0000000000000LL;
    LaneVec m;
    std::memcpy(&m, &mbits, sizeof m);
    const LaneInt high = m > SQRT2;  // -1 where true
    m = high ? m * 0.5 : m;
    k -= high;
    const LaneVec f = m - 1.0;
    const LaneVec s = f / (2.0 + f);
    const LaneVec z = s * s;
    LaneVec p = z * (2.0 / 23.0) + 2.0 / 21.0;
    p = p * z + 2.0 / 19.0;
    p = p * z + 2.0 / 17.0;
    p = p * z + 2.0 / 15.0;
    p = p * z + 2.0 / 13.0;
    p = p * z + 2.0 / 11.0;
    p = p * z + 2.0 / 9.0;
    p = p * z + 2.0 / 7.0;
    p = p * z + 2.0 / 5.0;
    p = p * z + 2.0 / 3.0;
    const LaneVec kd = __builtin_convertvector(k, LaneVec);
    const LaneVec log_m = 2.0 * s + s * z * p;
    const LaneVec r = (kd * LN2_LO + log_m) + kd * LN2_HI;
    // Infinity and NaN have the largest exponent; they pass through.
    out = x < __builtin_inf() ? r : x;
}
