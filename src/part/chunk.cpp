#include "chunk.h"

#include <cctype>

// A positive decimal number of at most 7 digits (MAX_CHUNK_PARTS has 7), or -1.
static long small_number(const std::string &s)
{
    if (s.empty() || s.size() > 7) return -1;
    long v = 0;
    for (char ch : s) {
        if (!std::isdigit(static_cast<unsigned char>(ch))) return -1;
        v = v * 10 + (ch - '0');
    }
    return v;
}

bool parse_chunk(const std::string &word, Chunk &out)
{
    const size_t slash = word.find('/');
    if (slash == std::string::npos) return false;
    const long k = small_number(word.substr(0, slash)), n = small_number(word.substr(slash + 1));
    if (k < 1 || n < k || n > MAX_CHUNK_PARTS) return false;
    out.part = k, out.parts = n;
    return true;
}

std::string chunk_text(const Chunk &c) { return std::to_string(c.part) + "/" + std::to_string(c.parts); }

// floor(j n / N) without overflow for any n a run can have.
static long boundary(long j, long n, long parts)
{
    return static_cast<long>(static_cast<__int128>(j) * n / parts);
}

long chunk_begin(const Chunk &c, long n) { return boundary(c.part - 1, n, c.parts); }
long chunk_end(const Chunk &c, long n) { return boundary(c.part, n, c.parts); }

bool in_chunk(const Chunk &c, long n, long i) { return i >= chunk_begin(c, n) && i < chunk_end(c, n); }
