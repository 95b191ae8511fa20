// Line and word reading of the mapping and weight files, with line numbers and byte offsets.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Hands out the lines of an open file (not owned) without their line end (LF or CR LF),
// skipping blank lines. Reading may start at a known line.
class WordLines {
public:
    explicit WordLines(FILE *fp, uint64_t offset = 0, long lineno = 1)
        : fp_(fp), next_offset_(offset), next_lineno_(lineno) {}
    ~WordLines();
    WordLines(const WordLines &) = delete;
    WordLines &operator=(const WordLines &) = delete;

    // The next line that holds a word; false at the end of the file.
    bool next(std::string_view &line);
    uint64_t offset() const { return offset_; }  // byte offset of the line returned last
    long line_no() const { return line_no_; }    // its 1-based number
    // Number of the first blank line between the previous line and this one, or 0.
    long blank_before() const { return blank_before_; }

private:
    FILE *fp_;
    char *buf_ = nullptr;
    size_t cap_ = 0;
    uint64_t next_offset_, offset_ = 0;
    long next_lineno_, line_no_ = 0, blank_before_ = 0;
};

// White space between words: space, tab, CR, LF, vertical tab, form feed.
inline bool is_space_char(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Splits s into its words (runs of non-space characters); out is cleared first.
void split_words(std::string_view s, std::vector<std::string_view> &out);

// Whole-word conversions: false unless the entire word is the number.
bool word_real(std::string_view word, double &value);
bool word_int(std::string_view word, long &value);

// Writes "Error: <kind> file '<path>' line <line>, field <field>: <what>." as one line (after
// "fail\n" while the file's progress line is open) and stops the run through kill_KOVRA.
// line 0 leaves out the line and field, field 0 the field.
[[noreturn]] void word_file_error(const char *kind, const std::string &path, bool loading, long line, long field,
                                  const char *fmt, ...) __attribute__((format(printf, 6, 7)));

// A word as a message quotes it: at most 40 characters, longer words end in "...".
std::string quoted_word(std::string_view w);
