#include "bed_codes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr double code_value[4] = {2.0, -1.0, 1.0, 0.0};

// Word w of a variant's bytes, sample 32 w + k in bits 2k and 2k + 1; the bytes past the
// variant's end read as zero (their samples are never kept).
inline uint64_t load_word(const unsigned char *bytes, long nbytes, long w)
{
    uint64_t x = 0;
    const long at = 8 * w, n = nbytes - at < 8 ? nbytes - at : 8;
    std::memcpy(&x, bytes + at, static_cast<size_t>(n));
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    return x;
}

// The machine's popcount instruction where it has one; the counts are the same either way.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define KOVRA_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define KOVRA_POPCOUNT_CLONES
#endif

KOVRA_POPCOUNT_CLONES
void count_words(const unsigned char *bytes, long nbytes, const uint64_t *keep, long words, long counts[3])
{
    long ones = 0, twos = 0, missing = 0;
    const long whole = nbytes / 8;
    auto add = [&](uint64_t x, uint64_t k) {
        const uint64_t hi = x >> 1;
        ones += std::popcount(hi & ~x & k);     // 10
        twos += std::popcount(~(x | hi) & k);   // 00
        missing += std::popcount(x & ~hi & k);  // 01
    };
    for (long w = 0; w < whole; w++) {
        uint64_t x;
        std::memcpy(&x, bytes + 8 * w, 8);
        if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
        // A word whose kept samples all lack A1 (codes 11) adds nothing.
        const uint64_t t = ~x;
        if ((t | (t >> 1)) & keep[w]) add(x, keep[w]);
    }
    for (long w = whole; w < words; w++) add(load_word(bytes, nbytes, w), keep[w]);
    counts[0] = ones, counts[1] = twos, counts[2] = missing;
}

// Calls f(subject, value) for every kept sample whose code is not 11, in .fam order.
template <class F> void for_each_carrier(const unsigned char *bytes, const BedSamples &s, F &&f)
{
    for (long w = 0; w < s.words; w++) {
        const uint64_t x = load_word(bytes, s.bytes, w), t = ~x;
        // The low bit of every kept sample whose code is not 11.
        uint64_t other = (t | (t >> 1)) & s.keep[static_cast<size_t>(w)];
        while (other) {
            const int b = std::countr_zero(other);
            f(s.subject[static_cast<size_t>(32 * w + b / 2)], code_value[(x >> b) & 3]);
            other &= other - 1;
        }
    }
}

} // namespace

BedSamples bed_samples(const std::vector<int> &column, long samples)
{
    BedSamples s;
    s.bytes = (samples + 3) / 4;
    s.words = (s.bytes + 7) / 8;
    s.subjects = static_cast<long>(column.size());
    s.keep.assign(static_cast<size_t>(s.words), 0);
    s.subject.assign(static_cast<size_t>(samples), -1);
    for (size_t i = 0; i < column.size(); i++) {
        const int c = column[i];
        s.subject[static_cast<size_t>(c)] = static_cast<int>(i);
        s.keep[static_cast<size_t>(c / 32)] |= uint64_t(1) << (2 * (c % 32));
        if (i > 0 && c < column[i - 1]) s.ordered = false;
    }
    return s;
}

void bed_count(const unsigned char *bytes, const BedSamples &s, GenotypeCounts &c)
{
    long n[3];
    count_words(bytes, s.bytes, s.keep.data(), s.words, n);
    c = GenotypeCounts{};
    c.fields = s.subjects;
    c.ones = n[0], c.twos = n[1], c.missing = n[2];
}

void bed_decode(const unsigned char *bytes, const BedSamples &s, double *out, long stride)
{
    for (long i = 0; i < s.subjects; i++) out[i * stride] = 0.0;
    for_each_carrier(bytes, s, [&](int i, double v) { out[i * stride] = v; });
}

void bed_carriers(const unsigned char *bytes, const BedSamples &s, std::vector<int> &idx, std::vector<double> &val,
                  std::vector<std::pair<int, double>> &scratch)
{
    scratch.clear();
    for_each_carrier(bytes, s, [&](int i, double v) {
        if (s.ordered) idx.push_back(i), val.push_back(v);
        else scratch.emplace_back(i, v);
    });
    if (s.ordered) return;
    // Subjects are distinct, so the order by subject alone is the phenotype order.
    std::sort(scratch.begin(), scratch.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &[i, v] : scratch) idx.push_back(i), val.push_back(v);
}
