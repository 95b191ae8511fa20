/*
 * Reads genotypes from a PLINK .fam, .bim and .bed trio. The loading pass takes samples and
 * variant names from the two text files, matches the samples to the phenotype subjects, checks the
 * .bed header and size, and then summarizes ranges of variants on several threads. What it learns
 * sits in one shared record, which the row readers opened afterwards use to find and decode single
 * variants. Both stages read through the same pinned descriptor, so rows should be opened only
 * after the pass has succeeded.
 */
#include "geno_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "input/bed_codes.h"
#include "input/geno_sums.h"
#include "input/pinned_file.h"
#include "input/subject_match.h"
#include "input/text_input.h"

static constexpr size_t max_name = 255;  // the longest name the input formats allow

namespace {

struct BedShared {
    std::string bed;                  // PREFIX.bed
    long samples = 0;                 // lines of the .fam
    long bytes_per_variant = 0;       // ceil(samples / 4)
    BedSamples codes;                 // the .fam samples of the phenotype file, word by word
    Pin pin;                          // the .bed as the loading pass opened it
};

// Returns null both for a file that cannot be opened and for one that is not regular. The size
// comes from the status noted at opening, the same one that unchanged() compares with later.
Pin pin_regular(const std::string &path, uint64_t *size)
{
    Pin pin = pin_file(path);
    if (!pin || !S_ISREG(pin->status().st_mode)) return nullptr;
    *size = static_cast<uint64_t>(pin->status().st_size);
    return pin;
}

// Fills buf completely or returns false, and reaching the end of the file early counts as failure.
// pread leaves the descriptor's offset alone, so threads and row readers can share one descriptor.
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
    // Holding the shared record keeps the pin, and with it the descriptor, open even if the source
    // is destroyed first.
    BedRows(std::shared_ptr<const BedShared> s, int fd) : s_(std::move(s)), fd_(fd), buf_(s_->bytes_per_variant) {}
    void read(long r, double *out, long stride) override
    {
        if (!fetch(r)) changed(r);
        bed_decode(buf_.data(), s_->codes, out, stride);
    }
    void read_carriers(long r, long, std::vector<int> &idx, std::vector<double> &val) override
    {
        if (!fetch(r)) changed(r);
        bed_carriers(buf_.data(), s_->codes, idx, val, scratch_);
    }

private:
    // Reads variant r's bytes into buf_; false when the file changed since the loading pass.
    bool fetch(long r)
    {
        // Three header bytes come first, then fixed-size variants: with 10 samples a variant takes
        // 3 bytes, so variant 4 starts at byte 15.
        const uint64_t at = 3 + static_cast<uint64_t>(r) * static_cast<uint64_t>(s_->bytes_per_variant);
        // The check follows the read, so a change made before or during the read is caught before
        // the bytes are decoded.
        return read_at(fd_, buf_.data(), buf_.size(), at) && s_->pin->unchanged();
    }
    [[noreturn]] void changed(long r) const
    {
        kill_KOVRA("Error: PLINK file '" + s_->bed + "' variant " + std::to_string(r + 1) +
                   ": the file changed after it was loaded.\n");
    }
    std::shared_ptr<const BedShared> s_;
    int fd_;
    std::vector<unsigned char> buf_;
    std::vector<std::pair<int, double>> scratch_;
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
    BedSource(const std::string &prefix, const std::vector<std::string> &ids, int threads)
        : prefix_(prefix), ids_(ids), threads_(threads)
    {
    }
    void summarize(GenoData &out) override { scan(out); }
    std::unique_ptr<GenoRows> open_rows() const override
    {
        // No pin exists until the loading pass has opened the .bed, so there is nothing to read
        // from yet.
        if (!s_->pin) return nullptr;
        return std::make_unique<BedRows>(s_, s_->pin->fd());
    }

private:
    void scan(GenoData &out);
    void scan_range(int fd, long r0, long r1, int stream, SummaryColumns &sums) const;
    std::string prefix_;
    // A reference, not a copy: the caller's list has to live until summarize has run.
    const std::vector<std::string> &ids_;
    int threads_;
    std::shared_ptr<BedShared> s_ = std::make_shared<BedShared>();
};

void BedSource::scan(GenoData &out)
{
    BedShared &s = *s_;
    s.bed = prefix_ + ".bed";
    // The two text files come first because their line counts decide the size the .bed must have.
    const std::vector<std::string> iid = read_fam(prefix_ + ".fam");
    read_bim(prefix_ + ".bim", out.snpID);
    s.samples = static_cast<long>(iid.size());
    // Four samples share a byte and the last byte may be partly filled: 9 samples take (9 + 3) / 4
    // = 3 bytes.
    s.bytes_per_variant = (s.samples + 3) / 4;
    s.codes = bed_samples(match_subjects(ids_, iid, "PLINK file '" + prefix_ + ".fam'", &out.samples_left_out),
                          s.samples);

    uint64_t size = 0;
    s.pin = pin_regular(s.bed, &size);
    if (!s.pin) kill_KOVRAf("fail\nError: Cannot open PLINK file '%s'.\n", s.bed.c_str());
    const int fd = s.pin->fd();
    const long M = static_cast<long>(out.snpID.size());
    unsigned char magic[3] = {0, 0, 0};
    if (size < 3 || !read_at(fd, magic, 3, 0) || magic[0] != 0x6c || magic[1] != 0x1b)
        kill_KOVRAf("fail\nError: PLINK file '%s' is not a PLINK .bed file (its first two bytes differ).\n", s.bed.c_str());
    if (magic[2] != 0x01)
        kill_KOVRAf("fail\nError: PLINK file '%s' is in individual-major order; only variant-major files are read.\n",
                    s.bed.c_str());
    // An exact match is required, so a .bim or .fam of another data set is refused when its counts
    // imply a different size. For 5 variants of 10 samples: 3 + 5 * 3 = 18 bytes.
    const uint64_t want = 3 + static_cast<uint64_t>(M) * static_cast<uint64_t>(s.bytes_per_variant);
    if (size != want)
        kill_KOVRAf("fail\nError: PLINK file '%s' has %llu bytes, but %ld variants (.bim) of %ld samples (.fam) need "
                    "%llu: the files do not belong together or the .bed is truncated.\n",
                    s.bed.c_str(), static_cast<unsigned long long>(size), M, s.samples,
                    static_cast<unsigned long long>(want));

    // Ranges of variants on threads of their own, each range one stream of the task's rows;
    // the summaries join in file order.
    const long parts = std::clamp<long>(std::min<long>(threads_, M / 64), 1, 64);
    // At least 64 variants go to each part, with one part as the minimum: 8 threads and 200
    // variants give 3 parts, the ranges 0-65, 66-132 and 133-199. Each part writes only its own
    // slot of sums and failed, so these need no lock.
    std::vector<SummaryColumns> sums(static_cast<size_t>(parts));
    std::vector<std::exception_ptr> failed(static_cast<size_t>(parts));
    // The task learns the number of streams before any worker can hand it a row.
    if (task_) task_->start(static_cast<int>(parts));
    if (read_) read_->fetch_add(3, std::memory_order_relaxed);
    auto work = [&](long k) {
        try {
            scan_range(fd, M * k / parts, M * (k + 1) / parts, static_cast<int>(k), sums[static_cast<size_t>(k)]);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is kept here
            // and rethrown on the caller's thread.
            failed[static_cast<size_t>(k)] = std::current_exception();
        }
    };
    {
        // Leaving this block joins the threads, so sums and failed are complete when they are read
        // below. The caller's thread does part 0 itself.
        std::vector<std::jthread> pool;
        for (long k = 1; k < parts; k++) pool.emplace_back(work, k);
        work(0);
    }
    for (const std::exception_ptr &e : failed)
        if (e) std::rethrow_exception(e);
    // Checked once after all ranges are read, before any summary is stored in out.
    if (!s.pin->unchanged()) kill_KOVRAf("fail\nError: PLINK file '%s' changed while it was read.\n", s.bed.c_str());
    for (long k = 1; k < parts; k++) sums[0].append(sums[static_cast<size_t>(k)]);
    sums[0].store(out);
}

// Summarizes variants r0 .. r1-1 into sums, handing the rows the task picks to `stream`.
void BedSource::scan_range(int fd, long r0, long r1, int stream, SummaryColumns &sums) const
{
    const BedShared &s = *s_;
    const long per = s.bytes_per_variant;
    // Whole variants per read, about 1 MB at a time, so that the words are still in the
    // cache when they are counted.
    const long per_read = std::max(1L, (1L << 20) / per);
    // Sized for the smaller of one full read and the whole range. A variant larger than 1 MB still
    // gets a read of its own; with 1000 samples (250 bytes each) a full read holds 4194 variants.
    std::vector<unsigned char> buf(static_cast<size_t>(std::min(per_read, std::max(1L, r1 - r0)) * per));
    std::vector<double> row(task_ ? static_cast<size_t>(s.codes.subjects) : 0);
    for (long a = r0; a < r1; a += per_read) {
        const long k = std::min(per_read, r1 - a);
        if (!read_at(fd, buf.data(), static_cast<size_t>(k * per), 3 + static_cast<uint64_t>(a) * static_cast<uint64_t>(per)))
            kill_KOVRAf("fail\nError: PLINK file '%s' cannot be read.\n", s.bed.c_str());
        if (read_) read_->fetch_add(static_cast<uint64_t>(k * per), std::memory_order_relaxed);
        for (long r = 0; r < k; r++) {
            const unsigned char *bytes = buf.data() + r * per;
            GenotypeCounts counts;
            bed_count(bytes, s.codes, counts);
            sums.add(counts.sums(), s.codes.subjects);
            // Must follow the add above, since the choice looks at the last entry of each column.
            // Only picked rows pay for decoding.
            if (sums.picked_by(task_)) {
                bed_decode(bytes, s.codes, row.data(), 1);
                // row is reused for the next picked variant, so its contents hold only until then.
                task_->take(stream, row.data(), sums.maf.back());
            }
        }
    }
}

std::unique_ptr<GenoSource> plink_genotypes(const std::string &prefix, const std::vector<std::string> &ids,
                                            int threads)
{
    return std::make_unique<BedSource>(prefix, ids, threads);
}
