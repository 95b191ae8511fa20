// The two-bit genotype codes of a PLINK .bed variant, read 32 samples to a 64-bit word.
// Code of one sample, low bits first: 00 two copies of A1, 01 missing, 10 one copy, 11 none.
// A rare variant's words are nearly all ones, so counting and finding carriers take a few
// operations per word, not per sample.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "input/geno_line.h"

// Which samples of the .fam count, word by word.
struct BedSamples {
    long bytes = 0;              // of one variant: ceil(samples / 4)
    long words = 0;              // ceil(bytes / 8)
    long subjects = 0;           // N, the phenotype file's subjects
    std::vector<uint64_t> keep;  // per word: the low bit of every kept sample's code
    std::vector<int> subject;    // per .fam sample: its phenotype-file row, or -1
    bool ordered = true;         // the kept samples lie in phenotype-file order in the .fam
};

// The layout for `samples` .fam samples, where column[i] is the .fam line - 1 of phenotype
// subject i (every subject found, none twice).
BedSamples bed_samples(const std::vector<int> &column, long samples);

// Counts the codes of the kept samples in one variant's s.bytes bytes: c.fields is N.
void bed_count(const unsigned char *bytes, const BedSamples &s, GenotypeCounts &c);

// Writes the variant's values to out[0 .. N-1, stride apart] in phenotype order: 0, 1 or 2
// copies of A1, -1 for a missing genotype. Zeros are filled first and only the other codes
// are looked at one by one.
void bed_decode(const unsigned char *bytes, const BedSamples &s, double *out, long stride);

// Appends the variant's values that are not 0 (missing ones as -1) to idx and val, in
// phenotype order: the entries bed_decode's values would give. `scratch` holds the entries
// of a .fam in another order while they are sorted.
void bed_carriers(const unsigned char *bytes, const BedSamples &s, std::vector<int> &idx, std::vector<double> &val,
                  std::vector<std::pair<int, double>> &scratch);
