// The four files of a simulated data set, each tab-separated without a header, one record
// per line, no trailing tab, a newline after the last line.
#pragma once

#include <memory>
#include <vector>

#include "design.h"
#include "text_out.h"
#include "write_formats.h"

// Genotype file: "rs<id>" then N genotypes. Each genotype takes one 64-bit word: its high
// half picks 0, 1 or 2 copies of the coded allele with Hardy-Weinberg frequencies, its low
// half makes it "NA" at the variant's missing rate; with dosages a carrier takes one more
// word for a real value near its count. A rare variant left without a called carrier gets
// one heterozygous subject. Adds beta[r] times the true count (also behind an "NA") to
// score[0 .. N-1], which the caller zeroes.
// Every variant also goes to each of `formats`; with `out` null only to them.
void write_genotypes(const SimConfig &cfg, const VariantDesign &v, SimRandom &rng, TextOut *out,
                     const std::vector<std::unique_ptr<GenotypeFormat>> &formats, double *score);

// Phenotype file: "ID<i>", trait, cfg.covariates covariates (sex 0/1, age in years, then
// standard normal components). The trait is the covariate effects plus score[i] plus normal
// noise; a binary trait is 1 for the round(cases * N) subjects with the highest of these
// liabilities (at least one and at most N - 1 of them).
// Returns the number of cases (0 for a quantitative trait).
long write_phenotypes(const SimConfig &cfg, const double *score, SimRandom &rng, TextOut &out);

// Mapping file with cfg.map_columns columns: gene, variant, [MAF with six decimals, [flag]].
void write_mapping(const SimConfig &cfg, const std::vector<MapRow> &rows, TextOut &out);

// Weight file: one line per mapping row, gene, variant and cfg.weights weights in (0, 1]
// with four decimals; the lines of a gene are consecutive.
void write_weights(const SimConfig &cfg, const std::vector<MapRow> &rows, SimRandom &rng,
                   TextOut &out);
