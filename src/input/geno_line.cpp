#include "geno_line.h"

#include <bit>
#include <cstring>

#include "text_input.h"

namespace {

// Four words "d<tab>" fill a 64-bit lane, one 16-bit lane each on a little-endian machine (on
// another the word-by-word loop does all the work).
constexpr bool by_eight = std::endian::native == std::endian::little;
constexpr uint64_t lanes = 0x0001000100010001ULL;
constexpr uint64_t zeros_pattern = 0x0930093009300930ULL; // "0\t0\t0\t0\t"
// Blocks counted in 16-bit lanes before they are folded: four lanes then sum below 65536.
constexpr long max_run = 16383;

// Two 64-bit lanes: one SSE2 register on x86-64.
typedef uint64_t u64x2 __attribute__((vector_size(16)));

// True when the sixteen bytes at p are eight words "0", "1" or "2", each followed by a tab;
// d then holds their values, one per 16-bit lane.
inline bool eight_words(const char *p, u64x2 &d)
{
    u64x2 x;
    std::memcpy(&x, p, 16);
    d = x ^ zeros_pattern;
    // Every lane at most 3 (so its tab byte is a tab), and none equal to 3.
    const u64x2 bad = (d & ~(lanes * 3)) | (d & (d >> 1) & lanes);
    return (bad[0] | bad[1]) == 0;
}

inline long lane_sum(uint64_t acc) { return static_cast<long>((acc * lanes) >> 48); }

// The word at p (p < end): 0, 1 or 2, 3 for "NA", or -1 when it is none of these. *last
// tells whether it ends the line; else *next is the start of the following word.
inline int one_word(const char *p, const char *end, const char **next, bool *last)
{
    int v;
    const char *q;
    if (static_cast<unsigned char>(*p - '0') <= 2u) {
        v = *p - '0';
        q = p + 1;
    } else if (*p == 'N' && end - p >= 2 && p[1] == 'A') {
        v = 3;
        q = p + 2;
    } else {
        return -1;
    }
    *last = q == end;
    if (*last) return v;
    if (*q != '\t') return -1;
    *next = q + 1;
    return v;
}

} // namespace

VariantSums GenotypeCounts::sums() const
{
    VariantSums s;
    const long present = fields - missing, zeros = present - ones - twos;
    s.missing = missing;
    s.sum = static_cast<double>(ones) + 2.0 * static_cast<double>(twos);
    if (present > 0) {
        s.seen = true;
        s.lo = zeros > 0 ? 0.0 : ones > 0 ? 1.0 : 2.0;
        s.hi = twos > 0 ? 2.0 : ones > 0 ? 1.0 : 0.0;
    }
    return s;
}

bool count_common_genotypes(const char *p, const char *end, long N, GenotypeCounts &c)
{
    c = GenotypeCounts{};
    u64x2 ones = {0, 0}, twos = {0, 0}, d;
    long run = 0; // blocks in the lanes since they were last folded
    auto fold = [&] {
        c.fields += 8 * run;
        c.ones += lane_sum(ones[0]) + lane_sum(ones[1]);
        c.twos += lane_sum(twos[0]) + lane_sum(twos[1]);
        ones = twos = u64x2{0, 0};
        run = 0;
    };
    for (;;) {
        if constexpr (by_eight) {
            while (end - p >= 16 && eight_words(p, d)) {
                ones += d & lanes;
                twos += (d >> 1) & lanes;
                p += 16;
                if (++run == max_run) fold();
            }
        }
        if (p >= end) return false; // an empty word
        bool last;
        const int v = one_word(p, end, &p, &last);
        if (v < 0) return false;
        c.fields++;
        c.ones += v == 1;
        c.twos += v == 2;
        c.missing += v == 3;
        if (last) break;
    }
    fold();
    return c.fields == N;
}

bool decode_common_genotypes(const char *p, const char *end, long N, double *out, long stride)
{
    long i = 0;
    for (;;) {
        if constexpr (by_eight) {
            u64x2 d;
            while (end - p >= 16 && i + 8 <= N && eight_words(p, d)) {
                double *o = out + i * stride;
                for (int h = 0; h < 2; h++, o += 4 * stride) {
                    o[0] = static_cast<double>(d[h] & 0xff);
                    o[stride] = static_cast<double>((d[h] >> 16) & 0xff);
                    o[2 * stride] = static_cast<double>((d[h] >> 32) & 0xff);
                    o[3 * stride] = static_cast<double>(d[h] >> 48);
                }
                p += 16;
                i += 8;
            }
        }
        if (p >= end || i >= N) return false;
        bool last;
        const int v = one_word(p, end, &p, &last);
        if (v < 0) return false;
        out[i * stride] = v == 3 ? -1.0 : static_cast<double>(v);
        i++;
        if (last) break;
    }
    return i == N;
}

bool decode_genotypes(const char *p, const char *end, long N, double *out, long stride)
{
    if (decode_common_genotypes(p, end, N, out, stride)) return true;
    for (long i = 0; i < N; i++) {
        int digit;
        std::string_view w;
        double v;
        const char *q = genotype_field(p, end, &digit, &w);
        if (digit >= 0) v = digit;
        else if (!w.empty() && (w[0] == 'N' || (w.size() > 1 && w[1] == 'A'))) v = -1.0;
        else if (parse_real(w, v) != NumStatus::ok) return false;
        out[i * stride] = v;
        if (i + 1 < N) {
            if (q >= end) return false;
            p = q + 1;
        }
    }
    return true;
}
