/*
 * Lines come out of one reused buffer: next() searches it for a newline and calls fill() when none
 * is left, and fill() moves the unread rest to the front, reads on and has scan() note the first
 * NUL byte and the first stray CR. check_pending() stops the run only when the line holding that
 * byte is reached, so faults surface in file order. A view from next(), and the fields split from
 * it, are valid only until the following next() or seek(). The free functions then split, check
 * and convert the fields without copying them, except where strtod needs a terminated string.
 */
#include "text_input.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>


static constexpr size_t first_chunk = size_t(1) << 16;
static constexpr size_t max_chunk = size_t(1) << 18;

// The message is cut at 511 characters, and the full stop is added here, so `fmt` should carry
// neither a stop nor a newline.
void input_error(const InputFile &f, long line, long field, const char *fmt, ...)
{
    char what[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(what, sizeof what, fmt, ap);
    va_end(ap);
    std::string place;
    if (line > 0) {
        place = " line " + std::to_string(line);
        if (field > 0) place += ", field " + std::to_string(field);
        place += ":";
    }
    kill_KOVRAf("%sError: %s file '%s'%s %s.\n", f.loading ? "fail\n" : "", f.kind, f.path.c_str(), place.c_str(),
                what);
}

std::string shown_word(std::string_view w)
{
    // A word of 41 characters becomes 37 characters and three dots, 40 in all.
    if (w.size() <= 40) return std::string(w);
    return std::string(w.substr(0, 37)) + "...";
}

LineReader::~LineReader()
{
    if (fd_ >= 0) close(fd_);
}

bool LineReader::open()
{
    fd_ = ::open(source_.empty() ? file_.path.c_str() : source_.c_str(), O_RDONLY);
    if (fd_ < 0) return false;
    struct stat st;
    // A directory can be opened read-only without an error, so it is turned away here rather than
    // at the first read. The test uses the descriptor, not the path, and so concerns the very file
    // that was opened.
    if (fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    regular_ = S_ISREG(st.st_mode);
    if (regular_) {
        size_ = static_cast<uint64_t>(st.st_size);
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint: larger read-ahead
    }
    // Small files get a buffer of their own size; big ones read in 256 kB chunks, which stay in
    // the cache while the NUL, CR and line-end searches and the parsing go over them.
    size_t want = first_chunk;
    // The one extra byte leaves room after the last byte of the file, so the read that finds the
    // end does not first double the buffer: a file of 100000 bytes gets 100001.
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) + 1 > want)
        want = static_cast<uint64_t>(st.st_size) + 1 < max_chunk ? static_cast<size_t>(st.st_size) + 1 : max_chunk;
    cap_ = want;
    buf_.reset(new char[cap_]);
    return true;
}

void open_or_fail(LineReader &in, const char *cannot_open_fmt)
{
    if (in.open()) return;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    kill_KOVRAf(cannot_open_fmt, in.file().path.c_str());
#pragma GCC diagnostic pop
}

// Everything buffered is dropped, while stop_at_ and read_count_ stay in force. The offset must be
// the start of a line, since the bytes from there on are taken as line `line_no`.
void LineReader::seek(uint64_t offset, long line_no)
{
    if (lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) input_error(file_, line_no, 0, "cannot be read");
    begin_ = end_ = 0;
    buf_pos_ = offset;
    eof_ = false;
    // next() adds one before it returns a line, so the count starts one lower.
    line_no_ = line_no - 1;
    nul_at_ = cr_at_ = none;
    scanned_ = offset;
}

// Looks for a NUL byte and for a CR followed by text in the bytes read up to buffer index
// `to`. A CR in the last byte waits for the next read, which shows what follows it.
void LineReader::scan(size_t to)
{
    const char *base = buf_.get();
    // scanned_ is a file offset, not a buffer index, so it stays right when fill() moves the bytes
    // to the front.
    size_t from = scanned_ > buf_pos_ ? static_cast<size_t>(scanned_ - buf_pos_) : 0;
    if (nul_at_ == none)
        if (const void *z = std::memchr(base + from, '\0', to - from))
            nul_at_ = buf_pos_ + static_cast<size_t>(static_cast<const char *>(z) - base);
    // With 10 bytes in the buffer and more to come, CRs are searched in the first 9 only and the
    // tenth is looked at again after the next read.
    size_t stop = eof_ || to == from ? to : to - 1;
    for (size_t i = from; cr_at_ == none && i < stop;) {
        const void *cr = std::memchr(base + i, '\r', stop - i);
        if (!cr) break;
        i = static_cast<size_t>(static_cast<const char *>(cr) - base) + 1;
        if (i == to) break; // the end of the file
        const char c = base[i];
        // A CR before a tab or another blank, a second CR included, counts as white space, so a
        // line ending in CR CR LF passes.
        if (c != '\n' && c != '\t' && !is_blank(c)) cr_at_ = buf_pos_ + i - 1;
    }
    scanned_ = buf_pos_ + stop;
}

// Stops the run when the line that starts at begin_ and ends at buffer index `stop` holds a
// NUL byte or a CR with text after it.
void LineReader::check_pending(size_t stop)
{
    // Both sides are file offsets. The value `none` is the largest possible one and so never falls
    // below e.
    const uint64_t b = buf_pos_ + begin_, e = buf_pos_ + stop;
    const bool nul = nul_at_ >= b && nul_at_ < e, cr = cr_at_ >= b && cr_at_ < e;
    if (nul && (!cr || nul_at_ < cr_at_)) {
        const char *p = buf_.get() + begin_, *z = buf_.get() + (nul_at_ - buf_pos_);
        // Two tabs before the NUL byte put it in field 3.
        const long field = 1 + static_cast<long>(std::count(p, z, '\t'));
        input_error(file_, line_no_ + 1, field, "a NUL byte, so the file is not text");
    }
    if (cr) input_error(file_, line_no_ + 1, 0, "the file has CR line ends; lines must end in LF or CR LF");
}

// Moves the unread rest to the front, grows the buffer when a line fills it, reads more.
bool LineReader::fill()
{
    if (eof_) return false;
    if (begin_ > 0) {
        std::memmove(buf_.get(), buf_.get() + begin_, end_ - begin_);
        buf_pos_ += begin_;
        end_ -= begin_;
        begin_ = 0;
    }
    // After the move to the front, a full buffer means that one unfinished line takes all of it.
    // Doubling keeps the total copying in proportion to the line's length.
    if (end_ == cap_) {
        size_t ncap = cap_ * 2;
        std::unique_ptr<char[]> nbuf(new char[ncap]);
        std::memcpy(nbuf.get(), buf_.get(), end_);
        buf_ = std::move(nbuf);
        cap_ = ncap;
    }
    size_t room = cap_ - end_;
    // With stop_at_ at 1200 and 1000 bytes behind, at most 200 more are asked for. At the limit
    // the room is 0, which counts as the end of the file without a read.
    if (stop_at_ != none) {
        const uint64_t at = buf_pos_ + end_;
        room = at >= stop_at_ ? 0 : static_cast<size_t>(std::min<uint64_t>(room, stop_at_ - at));
    }
    for (;;) {
        ssize_t n = room > 0 ? read(fd_, buf_.get() + end_, room) : 0;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) input_error(file_, 0, 0, "cannot be read");
        // eof_ has to be set before scan() runs, because only then does scan() take in the last
        // byte.
        if (n == 0) eof_ = true;
        if (read_count_) read_count_->fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
        end_ += static_cast<size_t>(n);
        scan(end_);
        return n > 0;
    }
}

bool LineReader::next(std::string_view &line)
{
    blank_before_ = 0;
    for (;;) {
        const char *base = buf_.get();
        const void *nl = end_ > begin_ ? std::memchr(base + begin_, '\n', end_ - begin_) : nullptr;
        size_t stop = nl ? static_cast<size_t>(static_cast<const char *>(nl) - base) : end_;
        check_pending(stop);
        // fill() may have moved or replaced the buffer, so the search starts over with a fresh
        // base pointer.
        if (!nl && fill()) continue;
        if (!nl && begin_ == end_) return false;
        if (!nl) { // the last line, without its newline; fill() may have moved it
            base = buf_.get();
            stop = end_;
            check_pending(stop);
        }
        size_t len = stop - begin_;
        if (len > 0 && base[stop - 1] == '\r') len--;
        std::string_view text(base + begin_, len);
        uint64_t at = buf_pos_ + begin_;
        // Without a newline begin_ lands on end_, which makes the following call return false.
        begin_ = nl ? stop + 1 : stop;
        line_no_++;
        // Blank lines are counted but not returned. A line of tabs alone is not blank here,
        // because a tab is not trimmed.
        if (trim_blanks(text).empty()) {
            if (!blank_before_) blank_before_ = line_no_;
            continue;
        }
        line = text;
        offset_ = at;
        return true;
    }
}

std::string_view trim_blanks(std::string_view s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank(s[b])) b++;
    while (e > b && is_blank(s[e - 1])) e--;
    return s.substr(b, e - b);
}

// n tabs give n + 1 fields: "a", tab, tab, "b" gives "a", "" and "b", and an empty line gives one
// empty field.
void split_tabs(std::string_view line, std::vector<std::string_view> &fields)
{
    fields.clear();
    for (;;) {
        size_t t = line.find('\t');
        fields.push_back(line.substr(0, t));
        if (t == std::string_view::npos) return;
        line.remove_prefix(t + 1);
    }
}

void split_words(std::string_view s, std::vector<std::string_view> &out)
{
    out.clear();
    auto space = [](char c) { return c == '\t' || is_blank(c); };
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && space(s[i])) i++;
        const size_t start = i;
        while (i < s.size() && !space(s[i])) i++;
        // Blanks at the end of the line leave start equal to i, and no empty word is added.
        if (i > start) out.push_back(s.substr(start, i - start));
    }
}

void check_trailing_tab(const InputFile &f, long line, const std::vector<std::string_view> &fields)
{
    // A single blank field has no tab before it and is left to the other checks.
    if (fields.size() > 1 && trim_blanks(fields.back()).empty()) input_error(f, line, 0, "trailing tab");
}

void check_words(const InputFile &f, long line, std::vector<std::string_view> &fields)
{
    for (size_t k = 0; k < fields.size(); k++) {
        std::string_view w = trim_blanks(fields[k]);
        long field = static_cast<long>(k) + 1;
        if (w.empty()) input_error(f, line, field, "empty field");
        for (char c : w)
            if (is_blank(c)) input_error(f, line, field, "'%s' is more than one word", shown_word(w).c_str());
        fields[k] = w;
    }
}

// v is written only when the result is ok.
NumStatus parse_real(std::string_view w, double &v)
{
    if (w.size() == 1 && w[0] >= '0' && w[0] <= '9') {
        v = w[0] - '0';
        return NumStatus::ok;
    }
    if (w.empty()) return NumStatus::not_number;
    const char *b = w.data(), *e = b + w.size();
    double x;
    auto [p, ec] = std::from_chars(b, e, x);
    // from_chars may stop early, as at the x of "1.5x", so the whole word counts only when p
    // reaches e. Anything else gets a second try below.
    if (ec == std::errc() && p == e) {
        if (!std::isfinite(x)) return NumStatus::not_finite;
        v = x;
        return NumStatus::ok;
    }
    // The view has no terminating NUL, which strtod needs. An overflowing "1e400" becomes infinite
    // there and is reported as not finite rather than as not a number.
    std::string s(w);
    char *end = nullptr;
    x = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size()) return NumStatus::not_number;
    if (!std::isfinite(x)) return NumStatus::not_finite;
    v = x;
    return NumStatus::ok;
}

double field_real(const InputFile &f, long line, long field, std::string_view w)
{
    double v = 0;
    switch (parse_real(w, v)) {
    case NumStatus::ok:
        return v;
    // input_error() does not return, so this case cannot run into the next.
    case NumStatus::not_number:
        input_error(f, line, field, "'%s' is not a number", shown_word(w).c_str());
    case NumStatus::not_finite:
        input_error(f, line, field, "'%s' is not finite", shown_word(w).c_str());
    }
    return v;
}
