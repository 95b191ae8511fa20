// -chunk K/N: the word it accepts and the ranges of the parts.
#include <gtest/gtest.h>

#include "part/chunk.h"

TEST(Chunk, ParsesOnlyPartsOfARun)
{
    const struct {
        const char *word;
        long part, parts;  // 0: refused
    } cases[] = {
        {"1/1", 1, 1},   {"3/7", 3, 7},  {"7/7", 7, 7}, {"1000000/1000000", 1000000, 1000000},
        {"0/3", 0, 0},   {"4/3", 0, 0},  {"x", 0, 0},   {"3", 0, 0},   {"/3", 0, 0},    {"3/", 0, 0},
        {"-1/3", 0, 0},  {"+1/3", 0, 0}, {" 1/3", 0, 0}, {"1/3 ", 0, 0}, {"1/3/4", 0, 0}, {"1.0/3", 0, 0},
        {"1/1000001", 0, 0}, {"1/0", 0, 0}, {"", 0, 0}, {"99999999999999999999/3", 0, 0},
    };
    for (const auto &c : cases) {
        Chunk k{5, 9};
        const bool ok = parse_chunk(c.word, k);
        EXPECT_EQ(ok, c.part != 0) << c.word;
        EXPECT_EQ(k.part, ok ? c.part : 5) << c.word;
        EXPECT_EQ(k.parts, ok ? c.parts : 9) << c.word;
    }
}

// Every item lies in exactly one part; the parts follow each other in order and their sizes
// differ by at most one, with empty parts when there are fewer items than parts.
TEST(Chunk, PartsCoverEveryItemOnceInOrder)
{
    for (long n : {0L, 1L, 2L, 5L, 7L, 100L, 2062L})
        for (long parts : {1L, 2L, 3L, 7L, 10L}) {
            long next = 0;
            for (long k = 1; k <= parts; k++) {
                const Chunk c{k, parts};
                const long b = chunk_begin(c, n), e = chunk_end(c, n);
                EXPECT_EQ(b, next) << n << " " << k << "/" << parts;
                EXPECT_TRUE(e - b == n / parts || e - b == n / parts + 1) << n << " " << k << "/" << parts;
                for (long i = 0; i < n; i++) EXPECT_EQ(in_chunk(c, n, i), i >= b && i < e);
                next = e;
            }
            EXPECT_EQ(next, n);
        }
}

// Genes go by their first mapping row: a long gene fills its part, and the whole run is 1/1.
TEST(Chunk, GenesSplitByMappingRows)
{
    const long gene_start[] = {0, 10, 11, 12, 40}, rows = 50;
    std::vector<long> part_of;
    for (long g : gene_start)
        for (long k = 1; k <= 2; k++)
            if (in_chunk(Chunk{k, 2}, rows, g)) part_of.push_back(k);
    EXPECT_EQ(part_of, (std::vector<long>{1, 1, 1, 1, 2}));
    EXPECT_TRUE(in_chunk(Chunk{}, rows, 0));
    EXPECT_TRUE(in_chunk(Chunk{}, rows, rows - 1));
    // No overflow for the largest number of parts and a genome-wide map.
    EXPECT_EQ(chunk_begin(Chunk{MAX_CHUNK_PARTS, MAX_CHUNK_PARTS}, 4000000000000L), 3999996000000L);
}
