// Reading the tab-separated input files: buffered lines, fields, numbers, error lines.
//
// Every input file is read with large read() chunks; a line is handed out as a view into the
// buffer, without its line end (LF or CR LF). Blank lines at the end of a file are ignored; a
// blank line with more data after it is reported by the caller through blank_before().
// A NUL byte, or a CR followed by more text on the same line (a file with CR-only line ends),
// stops the run as soon as the reader meets it, so a file that is not text is never buffered
// whole.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "numeric/error.h"

// One input file as its error messages name it.
struct InputFile {
    const char *kind;      // "phenotype", "genotype", ...: the word before "file"
    std::string path;
    bool loading = true;   // its progress line is open, so a message starts with "fail\n"
};

// Stops the run (kovra::Error) with "Error: <kind> file '<path>' line <line>, field <field>: <what>." as
// one line ("fail" before it while loading). line 0 leaves out the line and field, field 0 the
// field.
[[noreturn]] void input_error(const InputFile &f, long line, long field, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// A word as a message quotes it: at most 40 characters, longer words end in "...".
std::string shown_word(std::string_view w);

class LineReader {
public:
    explicit LineReader(const InputFile &f) : file_(f) {}
    const InputFile &file() const { return file_; }
    ~LineReader();
    LineReader(const LineReader &) = delete;
    LineReader &operator=(const LineReader &) = delete;

    // False when the file cannot be opened (the caller prints its own message).
    bool open();
    // Opens `name` rather than the file's path (a pinned file's own name), before open().
    void read_from(std::string name) { source_ = std::move(name); }
    // The open file is a regular file, which can be read again from any offset.
    bool regular() const { return regular_; }
    uint64_t size() const { return size_; } // of a regular file, when it was opened
    // Continues reading at a line start found earlier: its byte offset and 1-based number.
    void seek(uint64_t offset, long line_no);
    // Reads no byte at or past `offset`, as if the file ended there (a range of lines).
    void stop_at(uint64_t offset) { stop_at_ = offset; }
    // Adds every byte read from now on to `read` (null: counts nothing).
    void count_into(std::atomic<uint64_t> *read) { read_count_ = read; }
    // Next line that is not blank, without its line end; false at the end of the file.
    // A read error, a NUL byte or a CR-only line end fails.
    bool next(std::string_view &line);
    long line_no() const { return line_no_; }    // 1-based number of the line last returned
    uint64_t offset() const { return offset_; }  // byte offset of its first character
    // Number of the first blank line between the previous line and this one, or 0.
    long blank_before() const { return blank_before_; }

private:
    bool fill();
    void scan(size_t to);
    void check_pending(size_t stop);

    static constexpr uint64_t none = ~uint64_t(0);
    const InputFile &file_;
    std::string source_;  // what open() opens, when not file_.path
    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    size_t cap_ = 0, begin_ = 0, end_ = 0;
    uint64_t buf_pos_ = 0; // file offset of buf_[0]
    bool eof_ = false, regular_ = false;
    uint64_t size_ = 0;
    long line_no_ = 0, blank_before_ = 0;
    uint64_t offset_ = 0;
    // File offsets of the first NUL byte and of the first CR with text after it, once read;
    // bytes before `scanned_` have been looked at.
    uint64_t nul_at_ = none, cr_at_ = none, scanned_ = 0;
    uint64_t stop_at_ = none;
    std::atomic<uint64_t> *read_count_ = nullptr;
};

// Opens the reader's file, or stops the run (kovra::Error) with `cannot_open_fmt` (a printf format
// taking the path, with its "fail\n" and newline).
void open_or_fail(LineReader &in, const char *cannot_open_fmt) __attribute__((format(printf, 2, 0)));

// Space, CR, vertical tab and form feed: white space inside a tab-separated field.
inline bool is_blank(char c) { return c == ' ' || c == '\r' || c == '\v' || c == '\f'; }
std::string_view trim_blanks(std::string_view s);

// Splits a line at its tabs; the fields keep their blanks.
void split_tabs(std::string_view line, std::vector<std::string_view> &fields);
// The words of a line separated by blanks or tabs.
void split_words(std::string_view s, std::vector<std::string_view> &out);

// The genotype field that starts at p, in a line that ends at `end`; returns the field's end
// (its tab, or `end`). A lone digit, by far the most common word, is taken without a search or
// a trim: *digit receives its value. Any other word goes trimmed to *word, with *digit = -1.
inline const char *genotype_field(const char *p, const char *end, int *digit, std::string_view *word)
{
    if (p < end && static_cast<unsigned>(*p - '0') < 10u && (p + 1 == end || p[1] == '\t')) {
        *digit = *p - '0';
        return p + 1;
    }
    const char *q = p < end ? static_cast<const char *>(std::memchr(p, '\t', static_cast<size_t>(end - p))) : nullptr;
    if (!q) q = end;
    *digit = -1;
    *word = trim_blanks(std::string_view(p, static_cast<size_t>(q - p)));
    return q;
}
// Fails when the last of several fields is blank (a trailing tab).
void check_trailing_tab(const InputFile &f, long line, const std::vector<std::string_view> &fields);
// Trims every field and fails at the first one that is empty or holds more than one word.
void check_words(const InputFile &f, long line, std::vector<std::string_view> &fields);

enum class NumStatus { ok, not_number, not_finite };
// Reads a whole word as strtod would (from_chars is correctly rounded like strtod; strtod
// itself takes the forms from_chars lacks: a leading '+', hexadecimal, out-of-range values).
NumStatus parse_real(std::string_view w, double &v);
// parse_real that fails unless the word is a finite number.
double field_real(const InputFile &f, long line, long field, std::string_view w);
