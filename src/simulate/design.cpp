#include "design.h"

#include <algorithm>
#include <cmath>

uint32_t rare_ppm(double u)
{
    // The cube piles the frequencies up at the low end, as in sequencing data.
    return 100 + static_cast<uint32_t>(u * u * u * (RARE_PPM_MAX - 100 + 1));
}

uint32_t log_uniform_ppm(double u, double lo, double hi)
{
    // lo * (hi / lo)^u from the bits of u and repeated square roots, which IEEE arithmetic
    // rounds exactly: pow and exp would differ in the last bit between libraries.
    double root = hi / lo, factor = 1.0;
    for (int k = 0; k < 30; k++) {
        root = std::sqrt(root);
        u *= 2.0;
        if (u >= 1.0) factor *= root, u -= 1.0;
    }
    return std::max<uint32_t>(1, static_cast<uint32_t>(lo * factor + 0.5));
}

void design_variants(const SimConfig &cfg, SimRandom &rng, VariantDesign &v)
{
    const long M = cfg.M;
    long n_mono = std::lround(M * cfg.mono);
    long n_common = std::min(std::lround(M * cfg.common), M - n_mono);
    long n_low = cfg.biobank ? std::min(std::lround(M * cfg.lowfreq), M - n_mono - n_common) : 0;
    std::vector<long> special = draw_distinct(rng, M, n_mono + n_common + n_low);

    v.kind.assign(M, VariantKind::Rare);
    std::vector<uint8_t> low(cfg.biobank ? M : 0, 0);
    for (long k = 0; k < n_mono + n_common + n_low; k++) {
        if (k >= n_mono + n_common) low[special[k]] = 1;
        else v.kind[special[k]] = k < n_mono ? VariantKind::Monomorphic : VariantKind::Common;
    }
    // The biobank spectrum: from half an allele in the sample to 1%, as many in each decade.
    const double lo_ppm = 0.5e6 / static_cast<double>(cfg.N), hi_ppm = 10000.0;
    auto rare = [&](long r, uint64_t w, double u) -> uint32_t {
        if (!cfg.biobank) return rare_ppm(u);
        if (low[r]) return 10001 + static_cast<uint32_t>(w % 40000);
        return log_uniform_ppm(u, lo_ppm, hi_ppm);
    };

    v.id.resize(M);
    v.ppm.resize(M);
    v.map_ppm.resize(M);
    v.na_cut.resize(M);
    v.beta.assign(M, 0.0);
    uint64_t id = 1000;
    for (long r = 0; r < M; r++) {
        // Three words per variant whatever its kind.
        id += 2 + rng.below(99);
        v.id[r] = id;
        uint64_t w = rng.bits();
        double u = static_cast<double>(w >> 11) * 0x1.0p-53;
        switch (v.kind[r]) {
        case VariantKind::Rare: v.ppm[r] = v.map_ppm[r] = rare(r, w, u); break;
        case VariantKind::Common:
            v.ppm[r] = v.map_ppm[r] = RARE_PPM_MAX + 1 + static_cast<uint32_t>(w % 450000);
            break;
        case VariantKind::Monomorphic:
            v.ppm[r] = 0;
            v.map_ppm[r] = rare(r, w, u);
            break;
        }
        // Per-variant missing rates spread over 0.5 to 1.5 times the mean.
        double rate = cfg.missing * (0.5 + rng.uniform());
        v.na_cut[r] = static_cast<uint32_t>(rate * 0x1.0p32);
    }
}

void design_genes(const SimConfig &cfg, SimRandom &rng, GeneDesign &g)
{
    const long M = cfg.M, G = cfg.G;
    std::vector<uint8_t> uses(M, 0);
    long free_slots = M * cfg.max_genes;
    const long spread = std::max(1L, M / (2 * G));
    g.first.assign(1, 0);
    g.variant.clear();
    for (long k = 0; k < G; k++) {
        double u = rng.uniform();
        long want = 1 + static_cast<long>(60.0 * u * u);
        long start = (k * M) / G + static_cast<long>(rng.below(spread));
        // Leave at least one free slot for every gene still to come.
        long take = std::min(want, free_slots - (G - k - 1));
        auto from = g.variant.size();
        for (long step = 0; step < M && take > 0; step++) {
            long r = (start + step) % M;
            if (uses[r] >= cfg.max_genes) continue;
            uses[r]++;
            g.variant.push_back(r);
            take--;
        }
        free_slots -= static_cast<long>(g.variant.size() - from);
        std::sort(g.variant.begin() + static_cast<long>(from), g.variant.end());
        g.first.push_back(static_cast<long>(g.variant.size()));
    }
    g.causal.assign(G, 0);
}

void design_effects(const SimConfig &cfg, SimRandom &rng, VariantDesign &v, GeneDesign &g)
{
    for (long k : draw_distinct(rng, cfg.G, std::min(cfg.causal, cfg.G))) {
        g.causal[k] = 1;
        for (long j = g.first[k]; j < g.first[k + 1]; j++) {
            long r = g.variant[j];
            double acts = rng.uniform(), raises = rng.uniform();
            if (v.kind[r] == VariantKind::Rare && acts < 0.5)
                v.beta[r] = raises < 0.8 ? cfg.effect : -cfg.effect;
        }
    }
}

void design_map_rows(const SimConfig &cfg, SimRandom &rng, const VariantDesign &v,
                     const GeneDesign &g, std::vector<MapRow> &rows)
{
    rows.clear();
    auto flag_for = [&](uint32_t ppm) {
        double u = rng.uniform();
        return static_cast<uint8_t>(ppm <= RARE_PPM_MAX && u < 0.5);
    };
    for (long k = 0; k < cfg.G; k++) {
        for (long j = g.first[k]; j < g.first[k + 1]; j++) {
            long r = g.variant[j];
            rows.push_back({k, v.id[r], v.map_ppm[r], flag_for(v.map_ppm[r])});
            double u = rng.uniform();
            if (u < cfg.absent) {
                // The ids of neighbouring variants differ by at least 2: id + 1 is free.
                uint32_t ppm = rare_ppm(rng.uniform());
                rows.push_back({k, v.id[r] + 1, ppm, flag_for(ppm)});
            }
        }
    }
}
