#include "streams.h"

#include <cmath>
#include <cstring>

#include "numeric/clones.h"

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

namespace {
constexpr int LANES = 8;
// Eight lanes in one vector: written with vector operations, the lanes compile to single
// wide instructions on every target of the clones.
typedef double Lanes __attribute__((vector_size(LANES * sizeof(double))));
// Adding and subtracting 1.5 2^52 rounds a value below 2^51 to a whole number.
constexpr double ROUNDER = 6755399441055744.0;
}

// One component of LANES streams held as doubles: a x mod m. The product is a whole number
// below 2^23, so q m and p - q m are exact for any whole q near p / m: the quotient estimated
// through 1 / m and rounded is off by at most one, and one correction either way gives the
// exact remainder without a division.
static KOVRA_ALWAYS_INLINE void step_lanes(Lanes &x, double a, double m)
{
    const Lanes p = x * a;
    const Lanes q = (p * (1.0 / m) + ROUNDER) - ROUNDER;
    Lanes r = p - q * m;
    r = r < 0.0 ? r + m : r;
    x = r >= m ? r - m : r;
}

// The uniform of a stream from its three components, as wh_uniform forms it.
static KOVRA_ALWAYS_INLINE double exact_uniform(double x, double y, double z)
{
    const double t = x / 30269.0 + y / 30307.0 + z / 30323.0;
    return t >= 2.0 ? t - 2.0 : t >= 1.0 ? t - 1.0 : t;
}

// The sum of the three fractions through their reciprocals is within a few units in the
// last place, well within 1e-14, of the divided sum. A draw whose sum lies further than this margin from 1 and 2, and whose uniform lies
// further from p, is decided as the divided sum would decide it; a draw closer than that
// (about one in 10^13) is decided on the divided sum itself.
static constexpr double UNIFORM_MARGIN = 1e-13;

// Adds 1 to each lane of `close` whose value of a lies within the margin of b.
static KOVRA_ALWAYS_INLINE void near(const Lanes &a, double b, Lanes &close)
{
    const Lanes d = a - b, distance = d < 0.0 ? -d : d;
    close += distance < UNIFORM_MARGIN ? 1.0 : 0.0;
}

KOVRA_WIDE_CLONES
void bernoulli_lanes(const WHStream *start, int lanes, const double *pp, int N, double *out)
{
    Lanes x, y, z, live;
    for (int l = 0; l < LANES; l++) {
        const WHStream &s = start[l < lanes ? l : 0];
        x[l] = static_cast<double>(s.x), y[l] = static_cast<double>(s.y), z[l] = static_cast<double>(s.z);
        live[l] = l < lanes ? 1.0 : 0.0;
    }
    for (int i = 0; i < N; i++) {
        step_lanes(x, 171.0, 30269.0);
        step_lanes(y, 172.0, 30307.0);
        step_lanes(z, 170.0, 30323.0);
        // rbinomC(pp[i], 1) of each lane's uniform.
        const double p = pp[i] <= 0.5 ? pp[i] : 1 - pp[i];
        const bool flip = p != pp[i];
        const Lanes t = x * (1.0 / 30269.0) + y * (1.0 / 30307.0) + z * (1.0 / 30323.0);
        const Lanes u = t >= 2.0 ? t - 2.0 : t >= 1.0 ? t - 1.0 : t;
        Lanes hit = u < p ? 1.0 : 0.0;
        Lanes close{};
        near(u, p, close);
        near(t, 1.0, close);
        near(t, 2.0, close);
        double any = 0.0;
        for (int l = 0; l < LANES; l++) any += close[l];
        if (any != 0.0)
            for (int l = 0; l < LANES; l++) hit[l] = exact_uniform(x[l], y[l], z[l]) < p ? 1.0 : 0.0;
        if (flip) hit = 1.0 - hit;
        hit *= live;
        std::memcpy(&out[static_cast<size_t>(i) * LANES], &hit, sizeof hit);
    }
}

KOVRA_WIDE_CLONES
void permute_lanes(const WHStream *start, int lanes, int *per, int per_n)
{
    Lanes x, y, z;
    for (int l = 0; l < LANES; l++) {
        const WHStream &s = start[l < lanes ? l : 0];
        x[l] = static_cast<double>(s.x), y[l] = static_cast<double>(s.y), z[l] = static_cast<double>(s.z);
    }
    for (int l = 0; l < lanes; l++)
        for (int i = 0; i < per_n; i++) per[static_cast<size_t>(l) * per_n + i] = i;
    for (int i = per_n - 1; i >= 1; i--) {
        step_lanes(x, 171.0, 30269.0);
        step_lanes(y, 172.0, 30307.0);
        step_lanes(z, 170.0, 30323.0);
        // wh_uniform's divisions, correctly rounded in every lane as in the scalar draw.
        const Lanes sum = x / 30269.0 + y / 30307.0 + z / 30323.0;
        const Lanes u = sum >= 2.0 ? sum - 2.0 : sum >= 1.0 ? sum - 1.0 : sum;
        const Lanes t = (i + 1) * u;
        for (int l = 0; l < lanes; l++) {
            int j = static_cast<int>(std::ceil(t[l])) - 1;
            if (j < 0) j = 0;
            int *p = per + static_cast<size_t>(l) * per_n;
            const int tmp = p[i];
            p[i] = p[j];
            p[j] = tmp;
        }
    }
}
