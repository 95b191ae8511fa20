// The fast reading of common genotype lines against a word-by-word reading of the same bytes.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "input/geno_line.h"

namespace {

// The words of a line split at tabs, with their values (missing = -1), when every word is
// "0", "1", "2" or "NA"; else nothing.
bool common_words(const std::string &s, std::vector<double> &values)
{
    values.clear();
    size_t at = 0;
    for (;;) {
        const size_t tab = s.find('\t', at);
        const std::string w = s.substr(at, tab == std::string::npos ? std::string::npos : tab - at);
        if (w == "0" || w == "1" || w == "2") values.push_back(w[0] - '0');
        else if (w == "NA") values.push_back(-1);
        else return false;
        if (tab == std::string::npos) return true;
        at = tab + 1;
    }
}

// Lines of mostly common words, with now and then a byte that breaks the pattern: a 3, a
// blank, a doubled or missing tab, "N" alone, a dosage, a byte above 127.
std::string random_line(std::mt19937 &rng, long words)
{
    static const char *common[] = {"0", "0", "0", "1", "2", "NA"};
    static const char *odd[] = {"3", " ", "\t", "N", "A", "0.5", "\xcf", "\xff", "\xf6", "9", "/", "NAN", ""};
    std::string s;
    for (long i = 0; i < words; i++) {
        if (i > 0) s += '\t';
        s += common[rng() % 6];
        if (rng() % 400 == 0) s += odd[rng() % 13];
    }
    return s;
}

TEST(GenoLine, MatchesWordByWordReading)
{
    std::mt19937 rng(5);
    long common_lines = 0;
    for (int t = 0; t < 20000; t++) {
        const long words = 1 + static_cast<long>(rng() % 60);
        const std::string line = random_line(rng, words);
        std::vector<double> want;
        const bool common = common_words(line, want);
        common_lines += common;
        // The expected count, and a count off by one, which must fail.
        for (long N : {static_cast<long>(want.size()), words, words + 1}) {
            const bool fits = common && N == static_cast<long>(want.size());
            GenotypeCounts c;
            ASSERT_EQ(count_common_genotypes(line.data(), line.data() + line.size(), N, c), fits) << line;
            std::vector<double> got(static_cast<size_t>(2 * N) + 1, -99);
            ASSERT_EQ(decode_common_genotypes(line.data(), line.data() + line.size(), N, got.data(), 2), fits)
                << line;
            if (!fits) continue;

            // The sums of adding the values one by one.
            VariantSums ref;
            for (double v : want)
                if (v < 0) ref.missing++;
                else ref.add(v);
            const VariantSums s = c.sums();
            ASSERT_EQ(c.fields, N);
            EXPECT_EQ(s.missing, ref.missing) << line;
            EXPECT_EQ(s.sum, ref.sum) << line;
            EXPECT_EQ(s.seen, ref.seen) << line;
            EXPECT_EQ(s.lo, ref.lo) << line;
            EXPECT_EQ(s.hi, ref.hi) << line;
            for (long i = 0; i < N; i++) ASSERT_EQ(got[static_cast<size_t>(2 * i)], want[static_cast<size_t>(i)]);
            ASSERT_EQ(got[1], -99); // stride respected
        }
    }
    EXPECT_GT(common_lines, 5000); // both kinds of line were tried
}

// A long run of blocks without a missing word overflows nothing: the lane counts are folded
// on the way.
TEST(GenoLine, LongLineCountsEveryWord)
{
    const long N = 200003;
    std::string line;
    long ones = 0, twos = 0, missing = 0;
    for (long i = 0; i < N; i++) {
        if (i > 0) line += '\t';
        const long k = (i * 7919) % 1000;
        if (i == N - 5) line += "NA", missing++;
        else if (k < 300) line += '1', ones++;
        else if (k < 400) line += '2', twos++;
        else line += '0';
    }
    GenotypeCounts c;
    ASSERT_TRUE(count_common_genotypes(line.data(), line.data() + line.size(), N, c));
    EXPECT_EQ(c.fields, N);
    EXPECT_EQ(c.ones, ones);
    EXPECT_EQ(c.twos, twos);
    EXPECT_EQ(c.missing, missing);
}

} // namespace
