#include "geno_source.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "geno_line.h"
#include "geno_reader.h"
#include "geno_sums.h"
#include "text_input.h"

static constexpr size_t max_name = 255;  // the longest name the input formats allow

// Summary-pass rule: a word is missing when its first two characters are "NA".
static bool missing_word(std::string_view w) { return w.size() >= 2 && w[0] == 'N' && w[1] == 'A'; }

// Fast scan of the N genotype fields after the name's tab. False when anything is unusual
// (a field count other than N, an empty or non-numeric word); the caller then finds the fault.
static bool scan_genotypes(const char *p, const char *end, long N, VariantSums &s)
{
    for (long i = 0; i < N; i++) {
        int digit;
        std::string_view w;
        double v;
        const char *q = genotype_field(p, end, &digit, &w);
        if (digit >= 0 && digit <= 2) s.add(digit);
        else if (digit >= 0) return false;
        else if (missing_word(w)) s.missing++;
        else if (parse_real(w, v) == NumStatus::ok && in_genotype_range(v)) s.add(v);
        else return false;
        if (i + 1 < N) {
            if (q == end) return false;
            p = q + 1;
        } else if (q != end) {
            return false;
        }
    }
    return true;
}

// Checks a whole line in the order its faults are reported: trailing tab, field count
// (against the phenotype file's subjects on the first line), words, name, genotypes.
// Returns when the line is sound.
static void check_genotype_line(const InputFile &file, long at, std::string_view line, long N,
                                std::vector<std::string_view> &fields)
{
    split_tabs(line, fields);
    check_trailing_tab(file, at, fields);
    const long width = static_cast<long>(fields.size());
    if (at == 1 && width - 1 != N) kill_KOVRAf("fail\nError: subject number not match in genofile and phenofile.\n");
    if (width != N + 1) input_error(file, at, 0, "expected %ld fields, found %ld", N + 1, width);
    if (width < 2) input_error(file, at, 0, "expected at least 2 fields, found %ld", width); // N = 0
    check_words(file, at, fields);
    if (fields[0].size() > max_name)
        input_error(file, at, 1, "variant name longer than %zu characters", max_name);
    for (long k = 1; k < width; k++)
        if (!missing_word(fields[k]) && !in_genotype_range(field_real(file, at, k + 1, fields[k])))
            input_error(file, at, k + 1, "'%s' is not a genotype: values lie between 0 and 2, NA is missing",
                        shown_word(fields[k]).c_str());
}

namespace {

// What the loading pass gathers from one range of lines.
struct RangeScan {
    std::vector<std::string> names;
    std::vector<uint64_t> offsets;
    SummaryColumns sums;
    long lines = 0;          // lines read, blank ones included
    bool data = false;       // it holds a variant line
    bool blank_tail = false; // blank lines after its last variant line (or only blank lines)
};

// Reads the lines of `in` from its place on, numbered from `first_line`, into r, and throws
// at the first fault; the rows `task` picks go to it as stream `stream`. Returns early, r
// incomplete, once `give_up` says so.
template <class GiveUp>
void scan_lines(const InputFile &file, LineReader &in, long first_line, long N, RangeScan &r, RowTask *task,
                int stream, GiveUp give_up)
{
    std::vector<std::string_view> fields;
    std::vector<double> values(task ? static_cast<size_t>(N) : 0);
    std::string_view line;
    long last_data = first_line - 1;
    while (in.next(line)) {
        if (give_up()) return;
        const long at = in.line_no();
        if (in.blank_before()) input_error(file, in.blank_before(), 0, "empty line before more data");
        if (at == 1) check_genotype_line(file, at, line, N, fields); // carries the subject check

        const char *b = line.data(), *e = b + line.size();
        const char *tab = static_cast<const char *>(std::memchr(b, '\t', line.size()));
        std::string_view name = trim_blanks(std::string_view(b, tab ? static_cast<size_t>(tab - b) : line.size()));
        bool plain_name = tab && !name.empty() && name.size() <= max_name;
        for (char c : name) plain_name = plain_name && !is_blank(c);
        GenotypeCounts counts;
        VariantSums s;
        if (plain_name && count_common_genotypes(tab + 1, e, N, counts)) {
            s = counts.sums();
        } else if (!plain_name || !scan_genotypes(tab + 1, e, N, s)) {
            check_genotype_line(file, at, line, N, fields);
            input_error(file, at, 0, "malformed line"); // not reached: the check names the fault
        }

        r.names.emplace_back(name);
        r.offsets.push_back(in.offset());
        r.sums.add(s, N);
        if (r.sums.picked_by(task)) {
            if (!decode_genotypes(tab + 1, e, N, values.data(), 1)) input_error(file, at, 0, "malformed line");
            task->take(stream, values.data(), r.sums.maf.back());
        }
        last_data = at;
    }
    r.lines = in.line_no() - (first_line - 1);
    r.data = !r.names.empty();
    r.blank_tail = in.line_no() > last_data;
}

// Byte offsets that cut the file of `size` bytes into at most `parts` ranges of whole lines,
// from 0 to size.
std::vector<uint64_t> line_ranges(int fd, uint64_t size, int parts)
{
    std::vector<uint64_t> cut{0};
    char buf[1 << 14];
    for (int k = 1; fd >= 0 && k < parts; k++) {
        // The first line start at or after the even share.
        uint64_t at = std::max(cut.back() + 1, size / static_cast<uint64_t>(parts) * static_cast<uint64_t>(k)) - 1;
        bool found = false;
        while (!found && at < size) {
            const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(at));
            if (n <= 0) break;
            const void *nl = std::memchr(buf, '\n', static_cast<size_t>(n));
            found = nl != nullptr;
            at += found ? static_cast<uint64_t>(static_cast<const char *>(nl) - buf) + 1 : static_cast<uint64_t>(n);
        }
        if (!found || at >= size) break;
        cut.push_back(at);
    }
    cut.push_back(size);
    return cut;
}

// The text genotype file: the loading pass keeps the byte offset of every row.
class TextSource : public GenoSource {
public:
    TextSource(std::string path, long N, int threads) : path_(std::move(path)), N_(N), threads_(threads) {}
    void summarize(GenoData &out) override { scan(out); }
    std::unique_ptr<GenoRows> open_rows() const override { return open_text_rows(pin_, offsets_, N_); }

private:
    void scan(GenoData &out);
    std::vector<RangeScan> scan_parallel(const InputFile &file, const std::vector<uint64_t> &cut);
    std::string path_;
    long N_;
    int threads_;
    Pin pin_;  // the file as opened by the loading pass, read through to the end of the run
    std::shared_ptr<std::vector<uint64_t>> offsets_ = std::make_shared<std::vector<uint64_t>>();
};

// Reads the ranges [cut[k], cut[k+1]) on threads of their own. A range after a faulty one
// gives up early. Where the first fault lies in file order, the lines from the start of its
// range (or of the blank lines that lead to it) are read again on this thread, which then
// throws exactly what one pass over the whole file would have thrown.
std::vector<RangeScan> TextSource::scan_parallel(const InputFile &file, const std::vector<uint64_t> &cut)
{
    const long parts = static_cast<long>(cut.size()) - 1, N = N_;
    std::vector<RangeScan> scans(static_cast<size_t>(parts));
    std::vector<char> failed(static_cast<size_t>(parts), 0);
    std::vector<std::exception_ptr> other(static_cast<size_t>(parts));
    std::atomic<long> first_failed{parts};
    auto work = [&](long k) {
        try {
            LineReader in(file);
            in.read_from(pin_->reopen_name());
            open_or_fail(in, "fail\nError: Cannot open genotype file '%s'.\n");
            // Only the true first line carries the subject check, so the others start at 2.
            if (k > 0) in.seek(cut[static_cast<size_t>(k)], 2);
            in.stop_at(cut[static_cast<size_t>(k) + 1]);
            in.count_into(read_);
            scan_lines(file, in, k > 0 ? 2 : 1, N, scans[static_cast<size_t>(k)], task_, static_cast<int>(k),
                       [&] { return first_failed.load(std::memory_order_relaxed) < k; });
            return;
        } catch (const kovra::Error &) {
        } catch (...) {
            other[static_cast<size_t>(k)] = std::current_exception();
        }
        failed[static_cast<size_t>(k)] = 1;
        long seen = first_failed.load();
        while (k < seen && !first_failed.compare_exchange_weak(seen, k)) {
        }
    };
    {
        std::vector<std::jthread> pool;
        for (long k = 1; k < parts; k++) pool.emplace_back(work, k);
        work(0);
    }

    long line = 1, blank_from = -1; // the range where pending blank lines start
    std::vector<long> first_line(static_cast<size_t>(parts));
    for (long k = 0; k < parts; k++) {
        const RangeScan &r = scans[static_cast<size_t>(k)];
        first_line[static_cast<size_t>(k)] = line;
        if (other[static_cast<size_t>(k)]) std::rethrow_exception(other[static_cast<size_t>(k)]);
        if (failed[static_cast<size_t>(k)] || (blank_from >= 0 && r.data)) {
            const long j = blank_from >= 0 ? blank_from : k;
            LineReader in(file);
            in.read_from(pin_->reopen_name());
            open_or_fail(in, "fail\nError: Cannot open genotype file '%s'.\n");
            in.seek(cut[static_cast<size_t>(j)], first_line[static_cast<size_t>(j)]);
            RangeScan again;
            scan_lines(file, in, first_line[static_cast<size_t>(j)], N, again, nullptr, 0, [] { return false; });
            input_error(file, 0, 0, "changed while it was read");
        }
        line += r.lines;
        if (r.data) blank_from = r.blank_tail ? k : -1;
        else if (blank_from < 0 && r.blank_tail) blank_from = k;
    }
    return scans;
}

void TextSource::scan(GenoData &out)
{
    const long N = N_;
    InputFile file{"genotype", path_};
    std::vector<RangeScan> scans;
    {
        pin_ = pin_file(path_);
        if (!pin_) kill_KOVRAf("fail\nError: Cannot open genotype file '%s'.\n", path_.c_str());
        LineReader in(file);
        in.read_from(pin_->reopen_name());
        open_or_fail(in, "fail\nError: Cannot open genotype file '%s'.\n");
        if (!in.regular())
            input_error(file, 0, 0,
                        "must be a regular file: it is read again later in the run, so a pipe or device cannot be used");
        std::vector<uint64_t> cut;
        if (threads_ > 1) cut = line_ranges(pin_->fd(), in.size(), threads_);
        if (cut.size() > 2) {
            if (task_) task_->start(static_cast<int>(cut.size()) - 1);
            scans = scan_parallel(file, cut);
        } else {
            scans.resize(1);
            in.count_into(read_);
            if (task_) task_->start(1);
            scan_lines(file, in, 1, N, scans[0], task_, 0, [] { return false; });
        }
    }

    out.snpID.clear();
    offsets_->clear();
    SummaryColumns sums;
    for (RangeScan &r : scans) {
        out.snpID.insert(out.snpID.end(), std::make_move_iterator(r.names.begin()),
                         std::make_move_iterator(r.names.end()));
        offsets_->insert(offsets_->end(), r.offsets.begin(), r.offsets.end());
        sums.append(r.sums);
        r = RangeScan{};
    }
    if (out.snpID.empty()) input_error(file, 0, 0, "is empty");
    if (!pin_->unchanged()) input_error(file, 0, 0, "changed while it was read");
    sums.store(out);
    out.samples_left_out = -1;
}

} // namespace

std::unique_ptr<GenoSource> text_genotypes(const std::string &path, long N, int threads)
{
    return std::make_unique<TextSource>(path, N, threads);
}
