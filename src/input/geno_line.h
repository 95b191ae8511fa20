// The common genotype line, read eight bytes at a time: every word "0", "1", "2" or "NA",
// one tab between words, no blanks. Anything else makes these functions return false, and
// the caller reads the line word by word (which also names the fault, if there is one).
#pragma once

#include <cstdint>

#include "input/geno_sums.h"

// The genotype words of a line, from just after the name's tab to the line end (no CR).
struct GenotypeCounts {
    long fields = 0, missing = 0, ones = 0, twos = 0;

    // The running sums that adding the values one by one in subject order would give: the
    // sum of small integers is exact whatever the order.
    VariantSums sums() const;
};

// Counts the words of [p, end); false unless the line is exactly N common words.
bool count_common_genotypes(const char *p, const char *end, long N, GenotypeCounts &c);

// Writes the N values of [p, end) to out[0 .. N-1, stride apart], missing as -1; false
// unless the line is exactly N common words (out may then be partly written).
bool decode_common_genotypes(const char *p, const char *end, long N, double *out, long stride);

// Writes the N values of [p, end) as decode_common_genotypes does, and reads any other line
// word by word: a word whose first character is 'N' or whose second is 'A' is missing, any
// other is a number. False when a word is no number or the line has fewer than N words (more
// words are not looked at): for a line that the loading pass accepted, never.
bool decode_genotypes(const char *p, const char *end, long N, double *out, long stride);
