// The two random streams of the resampling: Wichmann and Hill (1982), algorithm AS 183.
// The main stream feeds the Bernoulli draws of the parametric bootstrap, the permutation
// stream the shuffles. Both are reset to their seeds before every variant's and every gene's
// resampling, so every variant and gene sees the same resampled traits.
#pragma once

// One Wichmann-Hill generator: three multiplicative congruential components.
struct WHStream {
    long x, y, z;
};

inline constexpr WHStream MAIN_SEED = {4567, 6789, 8901};
inline constexpr WHStream PERM_SEED = {7335, 4623, 8097};

struct RandomStreams {
    WHStream main = MAIN_SEED;  // runifC3
    WHStream perm = PERM_SEED;  // runifC3P
};

// Next uniform in [0, 1) of a stream.
double wh_uniform(WHStream &s);
inline double runifC3(RandomStreams &r) { return wh_uniform(r.main); }
inline double runifC3P(RandomStreams &r) { return wh_uniform(r.perm); }

// The stream after k more draws, reached directly: each component is a^k x mod m.
WHStream wh_jump(const WHStream &s, unsigned long long k);

// Draws of a stream before it repeats: the least common multiple of its components' periods
// 30268, 30306 and 30322 (each multiplier is a primitive root of its modulus).
inline constexpr unsigned long long WH_PERIOD = 6953607871644ULL;

// Whether `resamples` resamples of `draws` draws each, resample s starting at draw s draws,
// stay within one period of the stream: past it, later resamples repeat earlier uniforms.
inline bool resamples_fit_period(unsigned long long resamples, unsigned long long draws)
{
    return draws == 0 || resamples <= WH_PERIOD / draws;
}

// Number of successes in n Bernoulli(pp) trials by the direct method (one main-stream
// uniform per trial), as a double.
double rbinomC(RandomStreams &r, double pp, int n);

// The draws of rbinomC(r, pp[i], 1) for i = 0 .. N - 1 on `lanes` (1 to 8) streams at once,
// lane l starting from the main stream start[l]. The draws are interleaved: draw i of lane l
// goes to out[8 i + l] (N x 8 values), and lanes from `lanes` on receive zeros.
void bernoulli_lanes(const WHStream *start, int lanes, const double *pp, int N, double *out);

// A random permutation of 0 .. per_n - 1 into per (Fisher-Yates from the last position
// down, per_n - 1 permutation-stream uniforms). Subject i then takes the value of per[i].
void getPermute(RandomStreams &r, int *per, int per_n);

// getPermute on `lanes` (1 to 8) permutation streams at once, lane l starting from start[l]
// and writing its permutation to per + l per_n.
void permute_lanes(const WHStream *start, int lanes, int *per, int per_n);
