// The word-wide .bed codes against a decoder that takes one sample at a time: counts and
// values (dense and as carriers) for sample counts around the byte and word edges, with all samples kept, a
// reordered subset and a single sample, on random codes and on codes of a rare variant.
#include <algorithm>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "input/bed_codes.h"

namespace {

double one_sample(const std::vector<unsigned char> &bytes, int c)
{
    static const double value[4] = {2.0, -1.0, 1.0, 0.0};
    return value[(bytes[static_cast<size_t>(c >> 2)] >> ((c & 3) * 2)) & 3];
}

TEST(BedCodes, CountsAndValuesEqualOneSampleAtATime)
{
    std::mt19937_64 rng(7);
    for (long samples : {1L, 3L, 4L, 5L, 31L, 32L, 33L, 63L, 64L, 65L, 127L, 200L, 257L}) {
        std::vector<std::vector<int>> layouts(3);
        for (int c = 0; c < samples; c++) layouts[0].push_back(c);
        // Every third sample, in reverse and then shuffled; and the last sample alone.
        for (int c = static_cast<int>(samples) - 1; c >= 0; c -= 3) layouts[1].push_back(c);
        std::shuffle(layouts[1].begin(), layouts[1].end(), rng);
        layouts[2] = {static_cast<int>(samples) - 1};
        for (int rare = 0; rare < 2; rare++) {
            // Padding bits of the last byte hold random values too: they must not count.
            std::vector<unsigned char> bytes(static_cast<size_t>((samples + 3) / 4));
            for (auto &b : bytes) b = static_cast<unsigned char>(rng());
            if (rare)
                for (auto &b : bytes) b = rng() % 5 ? 0xFF : b; // mostly codes 11
            for (const std::vector<int> &column : layouts) {
                SCOPED_TRACE(testing::Message() << samples << " samples, " << column.size() << " kept, rare " << rare);
                const BedSamples s = bed_samples(column, samples);
                const long N = static_cast<long>(column.size());
                GenotypeCounts want;
                want.fields = N;
                std::vector<double> values(static_cast<size_t>(3 * N), 9.0);
                for (long i = 0; i < N; i++) {
                    const double v = one_sample(bytes, column[static_cast<size_t>(i)]);
                    want.missing += v < 0, want.ones += v == 1.0, want.twos += v == 2.0;
                    values[static_cast<size_t>(3 * i)] = v;
                }
                GenotypeCounts got;
                bed_count(bytes.data(), s, got);
                EXPECT_EQ(got.fields, want.fields);
                EXPECT_EQ(got.missing, want.missing);
                EXPECT_EQ(got.ones, want.ones);
                EXPECT_EQ(got.twos, want.twos);
                std::vector<double> out(static_cast<size_t>(3 * N), 9.0);
                bed_decode(bytes.data(), s, out.data(), 3);
                EXPECT_EQ(out, values);
                // The carriers are appended after what the arrays hold already.
                std::vector<int> idx{-7}, want_idx{-7};
                std::vector<double> val{5.0}, want_val{5.0};
                for (long i = 0; i < N; i++)
                    if (values[static_cast<size_t>(3 * i)] != 0.0)
                        want_idx.push_back(static_cast<int>(i)), want_val.push_back(values[static_cast<size_t>(3 * i)]);
                std::vector<std::pair<int, double>> scratch;
                bed_carriers(bytes.data(), s, idx, val, scratch);
                EXPECT_EQ(idx, want_idx);
                EXPECT_EQ(val, want_val);
            }
        }
    }
}

} // namespace
