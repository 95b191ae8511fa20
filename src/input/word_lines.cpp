/*
 * Turns an open text file into non-blank lines with byte offsets and line numbers, cuts lines into
 * words and converts whole words to numbers. Lines and words are views into the reader's buffer,
 * valid only until the following next() call. A fault ends the run with a message.
 */
#include "word_lines.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>

#include "run/kill.h"

WordLines::~WordLines() { std::free(buf_); }

bool WordLines::next(std::string_view &line)
{
    blank_before_ = 0;
    ssize_t n;
    // getline keeps NUL bytes inside a line, so the offsets stay exact.
    while ((n = getline(&buf_, &cap_, fp_)) > 0) {
        offset_ = next_offset_;
        line_no_ = next_lineno_;
        // Adds the full length, line end included, before trimming, so offset() is exact for CR LF
        // files too.
        next_offset_ += static_cast<uint64_t>(n);
        next_lineno_++;
        size_t len = static_cast<size_t>(n);
        if (buf_[len - 1] == '\n') len--;
        if (len > 0 && buf_[len - 1] == '\r') len--;
        line = std::string_view(buf_, len);
        bool blank = true;
        for (char c : line) blank = blank && is_space_char(c);
        if (!blank) return true;
        if (blank_before_ == 0) blank_before_ = line_no_;
    }
    return false;
}

void split_words(std::string_view s, std::vector<std::string_view> &out)
{
    out.clear();
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space_char(s[i])) i++;
        size_t start = i;
        while (i < s.size() && !is_space_char(s[i])) i++;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
}

bool word_real(std::string_view word, double &value)
{
    std::string w(word);
    if (w.empty()) return false;
    char *end = nullptr;
    value = std::strtod(w.c_str(), &end);
    // "1.5x" stops at the x and fails; "inf" and "nan" pass, so callers must test for finite
    // values.
    return end == w.c_str() + w.size();
}

bool word_int(std::string_view word, long &value)
{
    std::string w(word);
    if (w.empty()) return false;
    char *end = nullptr;
    // strtol reports overflow through errno but never clears it, so a stale error would reject a
    // good number.
    errno = 0;
    value = std::strtol(w.c_str(), &end, 10);
    return errno == 0 && end == w.c_str() + w.size();
}

void word_file_error(const char *kind, const std::string &path, bool loading, long line, long field,
                     const char *fmt, ...)
{
    std::printf("%sError: %s file '%s'", loading ? "fail\n" : "", kind, path.c_str());
    if (line > 0) std::printf(" line %ld", line);
    if (line > 0 && field > 0) std::printf(", field %ld", field);
    std::printf(": ");
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::printf(".\n");
    kill_KOVRA();
}

std::string quoted_word(std::string_view w)
{
    if (w.size() <= 40) return std::string(w);
    // 37 characters plus three dots make 40.
    return std::string(w.substr(0, 37)) + "...";
}
