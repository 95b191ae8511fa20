// The layout of a simulated data set: variants, genes and effects, before any file is written.
#pragma once

#include <cstdint>
#include <vector>

#include "random.h"
#include "simulate.h"

enum class VariantKind : uint8_t { Rare, Common, Monomorphic };

struct VariantDesign {
    std::vector<uint64_t> id;       // written "rs<id>"; gaps of at least 2 leave free names
    std::vector<VariantKind> kind;
    std::vector<uint32_t> ppm;      // coded-allele frequency in millionths; 0 when monomorphic
    std::vector<uint32_t> map_ppm;  // MAF of the map's third column: ppm, or a rare value
                                    // for monomorphic variants (rare elsewhere, absent here)
    std::vector<uint32_t> na_cut;   // a genotype is "NA" when its low 32 random bits are below
    std::vector<double> beta;       // per-allele effect on the trait, 0 for most variants
};

struct GeneDesign {
    std::vector<long> first;        // gene g holds variant[first[g] .. first[g+1]-1]
    std::vector<long> variant;      // variant rows, ascending within a gene
    std::vector<uint8_t> causal;
};

// Highest rare frequency in millionths (the program's default rare bound 0.05).
constexpr uint32_t RARE_PPM_MAX = 50000;

// Draws kinds, frequencies, names and missing rates of cfg.M variants.
void design_variants(const SimConfig &cfg, SimRandom &rng, VariantDesign &v);

// Lays cfg.G genes of 1 to 60 variants over the variant rows, each row in at most
// cfg.max_genes genes, and every gene with at least one row (needs G <= M * max_genes).
void design_genes(const SimConfig &cfg, SimRandom &rng, GeneDesign &g);

// Picks cfg.causal genes and gives about half of their rare variants an effect of
// +-cfg.effect (mostly raising the trait); sets v.beta and g.causal.
void design_effects(const SimConfig &cfg, SimRandom &rng, VariantDesign &v, GeneDesign &g);

// One line of the mapping file (and of the weight file, when there is one).
struct MapRow {
    long gene;
    uint64_t id;       // variant "rs<id>"; may name a variant absent from the genotype file
    uint32_t ppm;      // third column, in millionths
    uint8_t flag;      // fourth column: the MAF is one of the gene's VT thresholds
};

// The mapping rows gene by gene, each gene's variants in row order; with cfg.absent some
// rows are followed by a row naming a variant that the genotype file lacks.
void design_map_rows(const SimConfig &cfg, SimRandom &rng, const VariantDesign &v,
                     const GeneDesign &g, std::vector<MapRow> &rows);

// A rare frequency in millionths from a uniform u in [0, 1): 100 .. 50000, most of them low.
uint32_t rare_ppm(double u);

// lo * (hi / lo)^u in millionths, rounded, at least 1; the same bits on every platform.
uint32_t log_uniform_ppm(double u, double lo, double hi);
