// Which part of a run a process analyses under -chunk K/N: contiguous, balanced ranges of
// an ordered list (genotype rows, or mapping rows in sorted gene order).
#pragma once

#include <string>

// Part K of N (1 <= K <= N). 1/1, the default, is the whole run.
struct Chunk {
    long part = 1;
    long parts = 1;
};

// The largest N that -chunk accepts.
inline constexpr long MAX_CHUNK_PARTS = 1000000;

// Reads "K/N": two decimal numbers without sign or spaces, 1 <= K <= N <= MAX_CHUNK_PARTS.
// False (out untouched) for anything else.
bool parse_chunk(const std::string &word, Chunk &out);

// "K/N".
std::string chunk_text(const Chunk &c);

// Part K of n items is [floor((K-1) n / N), floor(K n / N)): every item lies in exactly one
// part, in order, and part sizes differ by at most one.
long chunk_begin(const Chunk &c, long n);
long chunk_end(const Chunk &c, long n);

// True when item i of n lies in part c. A gene lies in the part of its first mapping row,
// so the genes are split by their number of mapping rows.
bool in_chunk(const Chunk &c, long n, long i);
