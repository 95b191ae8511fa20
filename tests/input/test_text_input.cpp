// Number words and the line reader under the loaders.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "support/capture.h"
#include "input/text_input.h"
#include "support/cli.h"

namespace {

// Words that are numbers convert to the very double strtod gives.
TEST(TextInput, NumbersConvertExactlyAsStrtod)
{
    const char *same_as_strtod[] = {
        "0", "2", "0.1", "-1.5e-3", "+1", "0x1p1", "1e-400", "4.9e-324", "2.2250738585072011e-308",
        "1.7976931348623157e308", "0.30000000000000004", "0.1234567890123456789012345678", "-0",
        "1.", ".5", "7E2",
    };
    for (const char *w : same_as_strtod) {
        double v = -99;
        ASSERT_EQ(parse_real(w, v), NumStatus::ok) << w;
        double ref = std::strtod(w, nullptr);
        EXPECT_EQ(std::memcmp(&v, &ref, sizeof v), 0) << w;
    }

    struct {
        const char *word;
        NumStatus status;
    } rejected[] = {
        {"1e400", NumStatus::not_finite}, {"inf", NumStatus::not_finite}, {"-Infinity", NumStatus::not_finite},
        {"nan", NumStatus::not_finite},   {"NaN", NumStatus::not_finite}, {"abc", NumStatus::not_number},
        {"1.5x", NumStatus::not_number},  {"", NumStatus::not_number},    {"1 2", NumStatus::not_number},
        {"-", NumStatus::not_number},     {"1e", NumStatus::not_number},  {"N1", NumStatus::not_number},
    };
    for (const auto &c : rejected) {
        double v = 0;
        EXPECT_EQ(parse_real(c.word, v), c.status) << c.word;
    }
}

TEST(TextInput, LineReaderGivesLinesOffsetsAndBlankLines)
{
    ScratchDir dir("lines");
    // A line longer than the largest read chunk makes the buffer grow.
    const std::string long_line(5 << 20, 'x');
    const std::string text = "a\tb\r\n  \n\nc\n" + long_line + "\nlast\r\n\n \r\n";
    dir.write("t.txt", text);
    InputFile f{"test", dir.file("t.txt")};
    LineReader in(f);
    ASSERT_TRUE(in.open());

    struct {
        std::string line;
        long no, blank_before;
    } expected[] = {{"a\tb", 1, 0}, {"c", 4, 2}, {long_line, 5, 0}, {"last", 6, 0}};
    std::string_view line;
    for (const auto &e : expected) {
        ASSERT_TRUE(in.next(line));
        EXPECT_TRUE(line == e.line) << e.no;
        EXPECT_EQ(in.line_no(), e.no);
        EXPECT_EQ(in.blank_before(), e.blank_before);
        EXPECT_EQ(text.compare(in.offset(), line.size(), line), 0) << e.no;
    }
    EXPECT_FALSE(in.next(line)); // blank lines at the end are no lines

    InputFile absent{"test", dir.file("absent.txt")};
    LineReader none(absent);
    EXPECT_FALSE(none.open());
    InputFile folder{"test", dir.path()};
    LineReader dir_reader(folder);
    EXPECT_FALSE(dir_reader.open());
}

// Bytes that are not text stop the reader at the line that holds them, however long the
// file; CR LF and blanks around a CR stay text.
TEST(TextInput, LineReaderStopsAtNulAndCrOnlyLineEnds)
{
    const std::string cr_ends = "the file has CR line ends; lines must end in LF or CR LF";
    const std::string nul = "a NUL byte, so the file is not text";
    struct {
        const char *name;
        std::string text;
        std::string message; // empty: every line reads
    } cases[] = {
        {"nul_first_byte", std::string(1, '\0') + "a\tb\n", "line 1, field 1: " + nul},
        {"nul_third_field", "a\tb\n\nc\td\te" + std::string(1, '\0') + "f\n", "line 3, field 3: " + nul},
        {"nul_in_last_line_without_newline", "a\nb\t" + std::string(1, '\0'), "line 2, field 2: " + nul},
        // Past the largest read chunk: found before the buffer would grow without end.
        {"nul_after_a_long_line_start", std::string(9 << 20, 'x') + std::string(1, '\0'), "line 1, field 1: " + nul},
        {"cr_only", "a\tb\rc\td\r", "line 1: " + cr_ends},
        {"cr_only_after_lf_lines", "a\nb\rc\n", "line 2: " + cr_ends},
        {"crlf_and_blank_after_cr", "a\r\nb\r \tc\r\r\n", ""},
        {"cr_at_the_very_end", "a\tb\r", ""},
    };
    for (const auto &c : cases) {
        ScratchDir dir(c.name);
        dir.write("t.txt", c.text);
        InputFile f{"test", dir.file("t.txt"), false};
        const std::string error = error_text([&] {
            LineReader in(f);
            ASSERT_TRUE(in.open());
            std::string_view line;
            while (in.next(line)) {
            }
        });
        if (c.message.empty()) {
            EXPECT_EQ(error, "") << c.name;
            continue;
        }
        EXPECT_EQ(error, "Error: test file '" + f.path + "' " + c.message + ".\n") << c.name;
    }
}

} // namespace
