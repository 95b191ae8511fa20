#include <memory>
#include <vector>

#include "writers.h"

namespace {
constexpr int8_t NA = 4; // added to the true count of a missing call
}

// Draws the counts of variant r into g[0 .. N-1] (plus NA for a missing call) and adds the
// true counts, times the effect, to score.
static void draw_counts(const VariantDesign &v, long r, long N, SimRandom &rng, int8_t *g,
                        double *score)
{
    double p = v.ppm[r] * 1e-6;
    // Cut points on the high 32 bits: below t2 two copies, below t1 one copy.
    uint64_t t2 = static_cast<uint64_t>(p * p * 0x1.0p32);
    uint64_t t1 = t2 + static_cast<uint64_t>(2.0 * p * (1.0 - p) * 0x1.0p32);
    uint64_t na_cut = v.na_cut[r];
    double beta = v.beta[r];
    long carriers = 0;
    for (long i = 0; i < N; i++) {
        uint64_t w = rng.bits();
        uint64_t hi = w >> 32;
        int8_t count = hi < t2 ? 2 : hi < t1 ? 1 : 0;
        if (beta != 0.0) score[i] += beta * count;
        bool missing = (w & 0xFFFFFFFFu) < na_cut;
        carriers += count > 0 && !missing;
        g[i] = static_cast<int8_t>(count + (missing ? NA : 0));
    }
    // A rare variant of a sequencing study was found in the sample: one carrier at least.
    if (carriers == 0 && v.kind[r] == VariantKind::Rare) {
        long i = static_cast<long>(rng.below(static_cast<uint64_t>(N)));
        score[i] += beta * (1 - g[i] % NA);
        g[i] = 1;
    }
}

void write_genotypes(const SimConfig &cfg, const VariantDesign &v, SimRandom &rng, TextOut *out,
                     const std::vector<std::unique_ptr<GenotypeFormat>> &formats, double *score)
{
    const long N = cfg.N;
    std::vector<int8_t> g(N);
    std::vector<float> dosage(cfg.dosage ? N : 0);
    std::vector<char> row(out ? 32 + static_cast<size_t>(N) * 6 : 0);
    for (long r = 0; r < cfg.M; r++) {
        draw_counts(v, r, N, rng, g.data(), score);
        char *c = row.data();
        if (out) {
            *c++ = 'r', *c++ = 's';
            c = put_uint(c, v.id[r]);
        }
        for (long i = 0; i < N; i++) {
            uint64_t milli = 1000 * static_cast<uint64_t>(g[i] < NA ? g[i] : 0);
            // A carrier's dosage takes its draw whether or not the text file is written.
            const bool real = cfg.dosage && (g[i] == 1 || g[i] == 2);
            if (cfg.dosage && g[i] == 1) milli = 800 + rng.below(401);       // 0.8 .. 1.2
            else if (cfg.dosage && g[i] == 2) milli = 2000 - rng.below(201); // 1.8 .. 2
            if (cfg.dosage) dosage[i] = static_cast<float>(static_cast<double>(milli) / 1000.0);
            if (!out) continue;
            *c++ = '\t';
            if (g[i] >= NA) *c++ = 'N', *c++ = 'A';
            else if (real) c = put_fixed(c, milli, 3);
            else *c++ = static_cast<char>('0' + g[i]);
        }
        if (out) {
            *c++ = '\n';
            out->put({row.data(), static_cast<size_t>(c - row.data())});
        }
        for (const auto &f : formats) f->add(r, v.id[r], g.data(), cfg.dosage ? dosage.data() : nullptr);
    }
}
