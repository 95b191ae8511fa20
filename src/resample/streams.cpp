#include "streams.h"

#include <cmath>

// One component: a s mod m. The product stays below 2^23, and a remainder by a constant
// compiles to multiplications, much cheaper than the division of Schrage's factorisation,
// which gives the same value.
template <long A, long M> static inline long step(long s) { return s * A % M; }

double wh_uniform(WHStream &s)
{
    s.x = step<171, 30269>(s.x);
    s.y = step<172, 30307>(s.y);
    s.z = step<170, 30323>(s.z);
    // The fractional part of a sum in [0, 3): subtracting 1 or 2 is exact there, so this is
    // fmod(t, 1.0) without the library call.
    const double t = s.x / 30269.0 + s.y / 30307.0 + s.z / 30323.0;
    return t >= 2.0 ? t - 2.0 : t >= 1.0 ? t - 1.0 : t;
}

// a^k x mod m by repeated squaring.
static long power_mod(long x, long a, long m, unsigned long long k)
{
    unsigned long long result = static_cast<unsigned long long>(x), base = static_cast<unsigned long long>(a);
    const unsigned long long mm = static_cast<unsigned long long>(m);
    for (; k; k >>= 1) {
        if (k & 1) result = result * base % mm;
        base = base * base % mm;
    }
    return static_cast<long>(result);
}

WHStream wh_jump(const WHStream &s, unsigned long long k)
{
    return {power_mod(s.x, 171, 30269, k), power_mod(s.y, 172, 30307, k), power_mod(s.z, 170, 30323, k)};
}

double rbinomC(RandomStreams &r, double pp, int n)
{
    const double p = pp <= 0.5 ? pp : 1 - pp;
    double bnl = 0;
    for (int j = 1; j <= n; j++)
        if (runifC3(r) < p) bnl += 1;
    if (p != pp) bnl = n - bnl;
    return bnl;
}

void getPermute(RandomStreams &r, int *per, int per_n)
{
    for (int i = 0; i < per_n; i++) per[i] = i;
    for (int i = per_n - 1; i >= 1; i--) {
        const double t = (i + 1) * runifC3P(r);
        // The smallest k - 1 with k - 1 <= t <= k: floor(t), or t - 1 at a whole t > 0.
        int j = static_cast<int>(std::ceil(t)) - 1;
        if (j < 0) j = 0;
        const int tmp = per[i];
        per[i] = per[j];
        per[j] = tmp;
    }
}
