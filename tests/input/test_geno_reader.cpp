// Genotype rows by number: every order of access gives the file's values.
#include <ostream>
#include <algorithm>
#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "input/geno_source.h"
#include "input/genotype.h"
#include "input/input_files.h"
#include "support/capture.h"
#include "support/case_name.h"
#include "support/cli.h"

namespace {

// Genotype words of a reproducible file and the values the analysis reads from them.
struct Word {
    const char *text;
    double value;
};
const Word words[] = {{"0", 0}, {"1", 1}, {"2", 2}, {"NA", -1}, {"NAN", -1}, {"0.25", 0.25}, {"1.75 ", 1.75}, {"02", 2}};

struct Fixture {
    std::string text;
    std::vector<std::vector<double>> values; // [row][subject]
};

Fixture make_file(long M, long N, unsigned seed, const char *line_end)
{
    std::mt19937 rng(seed);
    Fixture f;
    for (long r = 0; r < M; r++) {
        f.text += "v" + std::to_string(r);
        f.values.emplace_back();
        for (long i = 0; i < N; i++) {
            const Word &w = words[rng() % (sizeof words / sizeof words[0])];
            f.text += std::string("\t") + w.text;
            f.values.back().push_back(w.value);
        }
        if (r + 1 < M) f.text += line_end;
    }
    return f;
}

std::unique_ptr<GenoSource> load(const ScratchDir &dir, const Fixture &f, long N, GenoData &g)
{
    dir.write("g.txt", f.text);
    auto source = text_genotypes(dir.file("g.txt"), N);
    EXPECT_EQ(error_text([&] { source->summarize(g); }), "");
    return source;
}

struct Shape {
    const char *name;
    long M, N;
    const char *line_end;
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const Shape &c, std::ostream *os) { *os << c.name; }

// Small rows (many per read-ahead window), rows longer than the first window, CR LF ends.
const Shape shapes[] = {{"many_small_rows", 3000, 12, "\n"}, {"long_rows", 12, 40000, "\n"}, {"crlf", 200, 7, "\r\n"}};

class GenoRows : public testing::TestWithParam<Shape> {};

TEST_P(GenoRows, EveryOrderReadsTheFileValues)
{
    const Shape &s = GetParam();
    ScratchDir dir(s.name);
    Fixture f = make_file(s.M, s.N, 7, s.line_end);
    GenoData g;
    auto source = load(dir, f, s.N, g);

    // In file order (single-variant stage), backwards, at random, and as genes would ask:
    // short ascending runs with gaps, jumping around the file.
    std::vector<long> order(s.M);
    for (long r = 0; r < s.M; r++) order[r] = r;
    std::vector<long> all = order;
    all.insert(all.end(), order.rbegin(), order.rend());
    std::mt19937 rng(11);
    std::shuffle(order.begin(), order.end(), rng);
    all.insert(all.end(), order.begin(), order.end());
    for (int gene = 0; gene < 50; gene++) {
        long start = static_cast<long>(rng() % static_cast<unsigned>(s.M));
        for (long r = start; r < std::min(s.M, start + 8); r += 1 + static_cast<long>(rng() % 3)) all.push_back(r);
    }

    auto reader = source->open_rows();
    ASSERT_TRUE(reader);
    const long stride = 3; // as a column of an N x 3 matrix
    std::vector<double> out(static_cast<size_t>(s.N * stride), -99);
    for (long r : all) {
        reader->read(r, out.data() + 1, stride);
        for (long i = 0; i < s.N; i++)
            ASSERT_EQ(out[static_cast<size_t>(i * stride + 1)], f.values[r][i]) << "row " << r << " subject " << i;
    }
    EXPECT_EQ(out[0], -99); // the other columns are untouched
}

INSTANTIATE_TEST_SUITE_P(Files, GenoRows, testing::ValuesIn(shapes), CaseName());

TEST(GenoRowReader, OpenFailsAndChangedFileFails)
{
    ScratchDir dir("changed");
    Fixture f = make_file(3, 4, 1, "\n");
    GenoData g;
    auto source = load(dir, f, 4, g);
    // Rows are read through the file the loading pass opened; one whose name is gone stops
    // the reads all the same.
    std::remove(dir.file("g.txt").c_str());
    auto gone = source->open_rows();
    ASSERT_TRUE(gone);
    double row[4];
    EXPECT_EQ(error_text([&] { gone->read(0, row, 1); }),
              "Error: genotype file '" + dir.file("g.txt") + "' line 1: the file changed after it was loaded.\n");

    // The file is cut short after loading: the last row is no longer there.
    dir.write("g.txt", f.text);
    auto reader = source->open_rows();
    ASSERT_TRUE(reader);
    const size_t third = f.text.find("\nv2") + 1;
    dir.write("g.txt", f.text.substr(0, third + 3));
    double out[4];
    EXPECT_EQ(error_text([&] { reader->read(2, out, 1); }),
              "Error: genotype file '" + dir.file("g.txt") + "' line 3: the file changed after it was loaded.\n");
}

} // namespace
