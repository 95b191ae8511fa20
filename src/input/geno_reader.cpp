#include "geno_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "geno_line.h"
#include "text_input.h"

// Rows are read through a window of the file. A row just after the window (the next rows of
// a pass, the next variants of a gene) doubles the read-ahead up to 4 MB; a jump elsewhere
// starts again at 64 kB, so a gene far from the last one costs little more than its rows.
static constexpr size_t min_ahead = size_t(1) << 16;
static constexpr size_t max_ahead = size_t(1) << 22;

namespace {

class TextRows : public GenoRows {
public:
    void read(long r, double *out, long stride) override;

    InputFile file{"genotype", "", false};
    Pin pin;
    int fd = -1;
    std::shared_ptr<const std::vector<uint64_t>> offsets;
    const uint64_t *offset = nullptr;
    long M = 0, N = 0;
    uint64_t size = 0;
    std::unique_ptr<char[]> buf;
    size_t cap = 0, ahead = min_ahead;
    uint64_t lo = 0, hi = 0; // file range held in buf

    [[noreturn]] void changed(long r) { input_error(file, r + 1, 0, "the file changed after it was loaded"); }
    const char *window(long r, uint64_t from, uint64_t to);
    void parse(long r, const char *p, const char *end, double *out, long stride);
};

} // namespace

std::unique_ptr<GenoRows> open_text_rows(Pin pin, std::shared_ptr<const std::vector<uint64_t>> offsets, long N)
{
    if (!pin || !S_ISREG(pin->status().st_mode)) return nullptr;
    const struct stat st = pin->status();
    auto rows = std::make_unique<TextRows>();
    rows->file.path = pin->path();
    rows->fd = pin->fd();
    rows->pin = std::move(pin);
    rows->offsets = std::move(offsets);
    rows->offset = rows->offsets->data();
    rows->M = static_cast<long>(rows->offsets->size());
    rows->N = N;
    rows->size = static_cast<uint64_t>(st.st_size);
    return rows;
}

// Makes the bytes [from, to) of row r available and returns a pointer to them.
const char *TextRows::window(long r, uint64_t from, uint64_t to)
{
    if (from >= lo && to <= hi) return buf.get() + (from - lo);
    bool forward = hi > lo && from >= lo && from <= hi + ahead;
    ahead = forward ? std::min(ahead * 2, max_ahead) : min_ahead;
    size_t want = static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(to - from, ahead), size - from));
    if (want > cap) {
        buf.reset(new char[want]);
        cap = want;
    }
    size_t got = 0;
    while (got < want) {
        ssize_t n = pread(fd, buf.get() + got, want - got, static_cast<off_t>(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    lo = from;
    hi = from + got;
    // Bytes of a file edited or replaced since the loading pass would not match its summaries.
    if (hi < to || !pin->unchanged()) changed(r);
    return buf.get();
}

void TextRows::parse(long r, const char *p, const char *end, double *out, long stride)
{
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (nl) end = nl;
    if (end > p && end[-1] == '\r') end--;
    const char *tab = static_cast<const char *>(std::memchr(p, '\t', static_cast<size_t>(end - p)));
    if (!tab) changed(r);
    // Analysis rule: first character 'N' or second character 'A' means missing.
    if (!decode_genotypes(tab + 1, end, N, out, stride)) changed(r);
}

void TextRows::read(long r, double *out, long stride)
{
    const uint64_t from = offset[r];
    const uint64_t to = r + 1 < M ? offset[r + 1] : size;
    const char *p = window(r, from, to);
    parse(r, p, p + (to - from), out, stride);
}
