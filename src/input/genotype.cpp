#include "geno_source.h"

#include <cstring>
#include <memory>

#include "geno_reader.h"
#include "geno_sums.h"
#include "text_input.h"

static constexpr size_t max_name = 255; // names live in 256-byte buffers elsewhere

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
    if (at == 1 && width - 1 != N) throw_fault("fail\nError: subject number not match in genofile and phenofile.\n");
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

// The text genotype file: the loading pass keeps the byte offset of every row.
class TextSource : public GenoSource {
public:
    TextSource(std::string path, long N) : path_(std::move(path)), N_(N) {}
    InputStatus summarize(GenoData &out) override { return catch_faults([&] { scan(out); }); }
    std::unique_ptr<GenoRows> open_rows() const override { return open_text_rows(path_, offsets_, N_); }

private:
    void scan(GenoData &out);
    std::string path_;
    long N_;
    std::shared_ptr<std::vector<uint64_t>> offsets_ = std::make_shared<std::vector<uint64_t>>();
};

void TextSource::scan(GenoData &out)
{
    const long N = N_;
    InputFile file{"genotype", path_};
    LineReader in(file);
    open_or_fail(in, "fail\nError: Cannot open genotype file '%s'.\n");
    if (!in.regular())
        input_error(file, 0, 0, "must be a regular file: it is read again later in the run, so a pipe or device cannot be used");

    SummaryColumns sums;
    std::vector<std::string_view> fields;
    std::string_view line;
    out.snpID.clear();
    offsets_->clear();
    while (in.next(line)) {
        const long at = in.line_no();
        if (in.blank_before()) input_error(file, in.blank_before(), 0, "empty line before more data");
        if (at == 1) check_genotype_line(file, at, line, N, fields); // carries the subject check

        const char *b = line.data(), *e = b + line.size();
        const char *tab = static_cast<const char *>(std::memchr(b, '\t', line.size()));
        VariantSums s;
        std::string_view name = trim_blanks(std::string_view(b, tab ? static_cast<size_t>(tab - b) : line.size()));
        bool plain_name = tab && !name.empty() && name.size() <= max_name;
        for (char c : name) plain_name = plain_name && !is_blank(c);
        if (!plain_name || !scan_genotypes(tab + 1, e, N, s)) {
            check_genotype_line(file, at, line, N, fields);
            input_error(file, at, 0, "malformed line"); // not reached: the check names the fault
        }

        out.snpID.emplace_back(name);
        offsets_->push_back(in.offset());
        sums.add(s, N);
    }
    if (out.snpID.empty()) input_error(file, 0, 0, "is empty");
    sums.store(out);
    out.samples_left_out = -1;
}

} // namespace

std::unique_ptr<GenoSource> text_genotypes(const std::string &path, long N)
{
    return std::make_unique<TextSource>(path, N);
}
