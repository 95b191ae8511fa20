#include "geno_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/geno_sums.h"
#include "input/pinned_file.h"
#include "input/subject_match.h"
#include "input/text_input.h"

static constexpr size_t max_name = 255; // names live in 256-byte buffers elsewhere

namespace {

struct BedShared {
    std::string bed;                  // PREFIX.bed
    long samples = 0;                 // lines of the .fam
    long bytes_per_variant = 0;       // ceil(samples / 4)
    std::vector<int> column;          // per subject in phenotype order: its .fam line - 1
    Pin pin;                          // the .bed as the loading pass opened it
};

// The two-bit codes of one sample, low bits first: 00 two copies of A1, 01 missing,
// 10 one copy, 11 none.
constexpr double bed_value[4] = {2.0, -1.0, 1.0, 0.0};

// Decodes one variant's bytes into out (stride apart) in phenotype order.
inline void decode(const BedShared &s, const unsigned char *bytes, double *out, long stride)
{
    const long N = static_cast<long>(s.column.size());
    for (long i = 0; i < N; i++) {
        const int c = s.column[i];
        out[i * stride] = bed_value[(bytes[c >> 2] >> ((c & 3) * 2)) & 3];
    }
}

Pin pin_regular(const std::string &path, uint64_t *size)
{
    Pin pin = pin_file(path);
    if (!pin || !S_ISREG(pin->status().st_mode)) return nullptr;
    *size = static_cast<uint64_t>(pin->status().st_size);
    return pin;
}

bool read_at(int fd, unsigned char *buf, size_t n, uint64_t at)
{
    size_t got = 0;
    while (got < n) {
        ssize_t k = pread(fd, buf + got, n - got, static_cast<off_t>(at + got));
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return false;
        got += static_cast<size_t>(k);
    }
    return true;
}

class BedRows : public GenoRows {
public:
    BedRows(std::shared_ptr<const BedShared> s, int fd) : s_(std::move(s)), fd_(fd), buf_(s_->bytes_per_variant) {}
    InputStatus read(long r, double *out, long stride) override
    {
        const uint64_t at = 3 + static_cast<uint64_t>(r) * static_cast<uint64_t>(s_->bytes_per_variant);
        if (!read_at(fd_, buf_.data(), buf_.size(), at) || !s_->pin->unchanged())
            return {"Error: PLINK file '" + s_->bed + "' variant " + std::to_string(r + 1) +
                    ": the file changed after it was loaded.\n"};
        decode(*s_, buf_.data(), out, stride);
        return {};
    }

private:
    std::shared_ptr<const BedShared> s_;
    int fd_;
    std::vector<unsigned char> buf_;
};


} // namespace

// The IIDs of the .fam file (second of six words per line).
static std::vector<std::string> read_fam(const std::string &path)
{
    InputFile file{"PLINK .fam", path};
    LineReader in(file);
    open_or_fail(in, "fail\nError: Cannot open PLINK file '%s'.\n");
    std::vector<std::string> iid;
    std::vector<std::string_view> words;
    std::string_view line;
    while (in.next(line)) {
        split_words(line, words);
        if (words.size() != 6) input_error(file, in.line_no(), 0, "expected 6 fields, found %zu", words.size());
        iid.emplace_back(words[1]);
    }
    if (iid.empty()) input_error(file, 0, 0, "is empty");
    return iid;
}

// The variant names of the .bim file (second of six words per line).
static void read_bim(const std::string &path, std::vector<std::string> &names)
{
    InputFile file{"PLINK .bim", path};
    LineReader in(file);
    open_or_fail(in, "fail\nError: Cannot open PLINK file '%s'.\n");
    std::vector<std::string_view> words;
    std::string_view line;
    names.clear();
    while (in.next(line)) {
        split_words(line, words);
        if (words.size() != 6) input_error(file, in.line_no(), 0, "expected 6 fields, found %zu", words.size());
        if (words[1].size() > max_name) input_error(file, in.line_no(), 2, "variant name longer than %zu characters", max_name);
        names.emplace_back(words[1]);
    }
    if (names.empty()) input_error(file, 0, 0, "is empty");
}

class BedSource : public GenoSource {
public:
    BedSource(const std::string &prefix, const std::vector<std::string> &ids) : prefix_(prefix), ids_(ids) {}
    InputStatus summarize(GenoData &out) override { return catch_faults([&] { scan(out); }); }
    std::unique_ptr<GenoRows> open_rows() const override
    {
        if (!s_->pin) return nullptr;
        return std::make_unique<BedRows>(s_, s_->pin->fd());
    }

private:
    void scan(GenoData &out);
    std::string prefix_;
    const std::vector<std::string> &ids_;
    std::shared_ptr<BedShared> s_ = std::make_shared<BedShared>();
};

void BedSource::scan(GenoData &out)
{
    BedShared &s = *s_;
    s.bed = prefix_ + ".bed";
    const std::vector<std::string> iid = read_fam(prefix_ + ".fam");
    read_bim(prefix_ + ".bim", out.snpID);
    s.samples = static_cast<long>(iid.size());
    s.bytes_per_variant = (s.samples + 3) / 4;
    s.column = match_subjects(ids_, iid, "PLINK file '" + prefix_ + ".fam'", &out.samples_left_out);

    uint64_t size = 0;
    s.pin = pin_regular(s.bed, &size);
    if (!s.pin) throw_fault("fail\nError: Cannot open PLINK file '%s'.\n", s.bed.c_str());
    const int fd = s.pin->fd();
    const long M = static_cast<long>(out.snpID.size());
    unsigned char magic[3] = {0, 0, 0};
    if (size < 3 || !read_at(fd, magic, 3, 0) || magic[0] != 0x6c || magic[1] != 0x1b)
        throw_fault("fail\nError: PLINK file '%s' is not a PLINK .bed file (its first two bytes differ).\n", s.bed.c_str());
    if (magic[2] != 0x01)
        throw_fault("fail\nError: PLINK file '%s' is in individual-major order; only variant-major files are read.\n",
                    s.bed.c_str());
    const uint64_t want = 3 + static_cast<uint64_t>(M) * static_cast<uint64_t>(s.bytes_per_variant);
    if (size != want)
        throw_fault("fail\nError: PLINK file '%s' has %llu bytes, but %ld variants (.bim) of %ld samples (.fam) need "
                    "%llu: the files do not belong together or the .bed is truncated.\n",
                    s.bed.c_str(), static_cast<unsigned long long>(size), M, s.samples,
                    static_cast<unsigned long long>(want));

    const long N = static_cast<long>(ids_.size());
    // Whole variants per read, about 4 MB at a time.
    const long per_read = std::max(1L, (4L << 20) / s.bytes_per_variant);
    std::vector<unsigned char> buf(static_cast<size_t>(per_read * s.bytes_per_variant));
    std::vector<double> row(static_cast<size_t>(N));
    SummaryColumns sums;
    if (task_) task_->start(1);
    for (long r0 = 0; r0 < M; r0 += per_read) {
        const long k = std::min(per_read, M - r0);
        if (!read_at(fd, buf.data(), static_cast<size_t>(k * s.bytes_per_variant),
                     3 + static_cast<uint64_t>(r0) * static_cast<uint64_t>(s.bytes_per_variant)))
            throw_fault("fail\nError: PLINK file '%s' cannot be read.\n", s.bed.c_str());
        if (read_) read_->fetch_add(static_cast<uint64_t>(k * s.bytes_per_variant) + (r0 == 0 ? 3 : 0), std::memory_order_relaxed);
        for (long r = 0; r < k; r++) {
            decode(s, buf.data() + r * s.bytes_per_variant, row.data(), 1);
            VariantSums v;
            for (long i = 0; i < N; i++) {
                if (row[i] < 0) v.missing++;
                else v.add(row[i]);
            }
            sums.add(v, N);
            if (sums.picked_by(task_)) task_->take(0, row.data(), sums.maf.back());
        }
    }
    if (!s.pin->unchanged()) throw_fault("fail\nError: PLINK file '%s' changed while it was read.\n", s.bed.c_str());
    sums.store(out);
}

std::unique_ptr<GenoSource> plink_genotypes(const std::string &prefix, const std::vector<std::string> &ids)
{
    return std::make_unique<BedSource>(prefix, ids);
}
