#include "geno_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/vcf.h>

#include "input/geno_sums.h"
#include "input/pinned_file.h"
#include "input/subject_match.h"

static constexpr size_t max_name = 255; // names live in 256-byte buffers elsewhere

namespace {

// One open VCF/BCF file with the record buffers of the genotype field.
struct VcfFile {
    htsFile *fp = nullptr;
    bcf_hdr_t *hdr = nullptr;
    bcf1_t *rec = nullptr;
    int32_t *gt = nullptr;
    float *ds = nullptr;
    int n_gt = 0, n_ds = 0;

    ~VcfFile()
    {
        std::free(gt);
        std::free(ds);
        if (rec) bcf_destroy(rec);
        if (hdr) bcf_hdr_destroy(hdr);
        if (fp) hts_close(fp);
    }
    // The place of the next record: a BGZF virtual offset, or a byte offset in plain text.
    uint64_t tell() const
    {
        return fp->is_bgzf ? static_cast<uint64_t>(bgzf_tell(fp->fp.bgzf)) : static_cast<uint64_t>(htell(fp->fp.hfile));
    }
    bool seek(uint64_t at)
    {
        if (fp->is_bgzf) return bgzf_seek(fp->fp.bgzf, static_cast<int64_t>(at), SEEK_SET) >= 0;
        return hseek(fp->fp.hfile, static_cast<off_t>(at), SEEK_SET) >= 0;
    }
};

struct VcfShared {
    std::string path;
    bool loading = true;            // a progress line is open: messages start with "fail"
    std::string field() const { return dosage ? "DS" : "GT"; }
    bool dosage = false;            // read DS instead of GT
    std::vector<int> column;        // per subject in phenotype order: its sample column
    std::vector<uint64_t> place;    // per variant: where its record starts
    Pin pin;                        // the file as the loading pass opened it
};

} // namespace

// Opens the pinned file (messages name it by path) and its header; "" or the message of the
// fault.
static std::string open_vcf(const std::string &path, const PinnedFile &pin, VcfFile &f)
{
    hts_set_log_level(HTS_LOG_OFF); // faults are reported by our own messages
    f.fp = hts_open(pin.reopen_name().c_str(), "r");
    if (!f.fp) return "Cannot open VCF file '" + path + "'.";
    const htsFormat *fmt = hts_get_format(f.fp);
    if (fmt->category != variant_data || (fmt->format != vcf && fmt->format != bcf))
        return "VCF file '" + path + "' is neither VCF nor BCF.";
    if (fmt->compression != no_compression && fmt->compression != bgzf)
        return "VCF file '" + path + "' is compressed with gzip, not bgzip: its records cannot be found again; "
               "recompress it with bgzip.";
    f.hdr = bcf_hdr_read(f.fp);
    if (!f.hdr) return "VCF file '" + path + "' has no valid header.";
    f.rec = bcf_init();
    return "";
}

// The name of the record: its ID, or CHROM:POS:REF:ALT when the ID is ".".
static std::string record_name(const bcf_hdr_t *hdr, bcf1_t *rec)
{
    const char *id = rec->d.id;
    if (id && std::strcmp(id, ".") != 0) return id;
    std::string name = bcf_hdr_id2name(hdr, rec->rid);
    name += ":" + std::to_string(rec->pos + 1);
    for (int a = 0; a < rec->n_allele && a < 2; a++) name += std::string(":") + rec->d.allele[a];
    if (rec->n_allele == 1) name += ":."; // no ALT allele
    return name;
}

// Faults of one record, named by its number and name; `sample` names the sample when >= 0.
[[noreturn]] static void record_fault(const VcfShared &s, VcfFile &f, long r, int sample, const char *what)
{
    bcf_unpack(f.rec, BCF_UN_STR);
    std::string where = "record " + std::to_string(r + 1) + " ('" + record_name(f.hdr, f.rec) + "')";
    if (sample >= 0) where += std::string(", sample '") + f.hdr->samples[sample] + "'";
    throw_fault("%sError: VCF file '%s' %s: %s.\n", s.loading ? "fail\n" : "", s.path.c_str(), where.c_str(), what);
}

// The genotypes of the record in f.rec, for every subject in phenotype order, into out
// (stride apart; missing = -1).
static void decode_record(const VcfShared &s, VcfFile &f, long r, double *out, long stride)
{
    const long N = static_cast<long>(s.column.size());
    const int ns = bcf_hdr_nsamples(f.hdr);
    if (f.rec->n_allele > 2)
        record_fault(s, f, r, -1, "more than one ALT allele; split such records first (bcftools norm -m-)");
    if (s.dosage) {
        const int n = bcf_get_format_float(f.hdr, f.rec, "DS", &f.ds, &f.n_ds);
        if (n < 0) record_fault(s, f, r, -1, "no DS value");
        const int per = n / ns;
        for (long i = 0; i < N; i++) {
            const int c = s.column[i];
            const float v = f.ds[c * per];
            if (bcf_float_is_missing(v) || bcf_float_is_vector_end(v)) {
                out[i * stride] = -1.0;
                continue;
            }
            const double d = v;
            if (!in_genotype_range(d)) record_fault(s, f, r, c, "a DS value outside 0 to 2");
            out[i * stride] = d;
        }
        return;
    }
    const int n = bcf_get_genotypes(f.hdr, f.rec, &f.gt, &f.n_gt);
    if (n < 0) record_fault(s, f, r, -1, "no GT value");
    const int ploidy = n / ns;
    for (long i = 0; i < N; i++) {
        const int c = s.column[i];
        const int32_t *a = f.gt + static_cast<long>(c) * ploidy;
        // Any missing allele makes the call missing, whatever its ploidy.
        int called = 0;
        bool missing = false;
        for (int k = 0; k < ploidy && a[k] != bcf_int32_vector_end; k++, called++)
            missing = missing || bcf_gt_is_missing(a[k]);
        if (missing) {
            out[i * stride] = -1.0;
            continue;
        }
        if (called != 2) record_fault(s, f, r, c, called == 1 ? "a haploid call; only diploid calls are read" : "a call that is not diploid; only diploid calls are read");
        const int a0 = bcf_gt_allele(a[0]), a1 = bcf_gt_allele(a[1]);
        if (a0 >= f.rec->n_allele || a1 >= f.rec->n_allele)
            record_fault(s, f, r, c, "a GT allele that the record does not have");
        out[i * stride] = (a0 > 0) + (a1 > 0);
    }
}

class VcfRows : public GenoRows {
public:
    explicit VcfRows(std::shared_ptr<const VcfShared> s) : s_(std::move(s)) {}
    bool open() { return s_->pin && open_vcf(s_->path, *s_->pin, f_).empty(); }
    InputStatus read(long r, double *out, long stride) override
    {
        return catch_faults([&] {
            if (r != next_ && !f_.seek(s_->place[r])) changed(r);
            if (bcf_read(f_.fp, f_.hdr, f_.rec) < 0 || !s_->pin->unchanged()) changed(r);
            next_ = r + 1;
            decode_record(*s_, f_, r, out, stride);
        });
    }

private:
    [[noreturn]] void changed(long r)
    {
        throw_fault("Error: VCF file '%s' record %ld: the file changed after it was loaded.\n", s_->path.c_str(), r + 1);
    }
    std::shared_ptr<const VcfShared> s_;
    VcfFile f_;
    long next_ = -1;
};

// The loading pass: header checks, subject matching, one summary and one place per record.
class VcfSource : public GenoSource {
public:
    VcfSource(const std::string &path, bool dosage, const std::vector<std::string> &ids, int threads)
        : ids_(ids), threads_(threads)
    {
        s_->path = path;
        s_->dosage = dosage;
    }
    InputStatus summarize(GenoData &out) override { return catch_faults([&] { scan(out); }); }
    std::unique_ptr<GenoRows> open_rows() const override
    {
        auto shared = std::make_shared<VcfShared>(*s_);
        shared->loading = false;
        auto rows = std::make_unique<VcfRows>(shared);
        if (!rows->open()) return nullptr;
        return rows;
    }

private:
    void scan(GenoData &out);
    const std::vector<std::string> &ids_;
    int threads_;
    std::shared_ptr<VcfShared> s_ = std::make_shared<VcfShared>();
};

void VcfSource::scan(GenoData &out)
{
    VcfShared &s = *s_;
    VcfFile f;
    s.pin = pin_file(s.path);
    if (!s.pin) throw_fault("fail\nError: Cannot open VCF file '%s'.\n", s.path.c_str());
    const std::string fault = open_vcf(s.path, *s.pin, f);
    if (!fault.empty()) throw_fault("fail\nError: %s\n", fault.c_str());
    // A bgzipped file cut at a block boundary reads as a shorter file: only its missing
    // end-of-file block tells.
    if (hts_get_format(f.fp)->compression == bgzf && bgzf_check_EOF(f.fp->fp.bgzf) == 0)
        throw_fault("fail\nError: VCF file '%s' is truncated: its bgzip end-of-file block is missing.\n", s.path.c_str());
    // The one pass over a bgzipped file: helpers decompress the next blocks while this thread
    // reads records (a plain file has nothing to decompress).
    if (threads_ > 1 && f.fp->is_bgzf) hts_set_threads(f.fp, threads_ - 1);
    const int ns = bcf_hdr_nsamples(f.hdr);
    if (ns == 0) throw_fault("fail\nError: VCF file '%s' has no samples.\n", s.path.c_str());
    const int id = bcf_hdr_id2int(f.hdr, BCF_DT_ID, s.field().c_str());
    if (id < 0 || !bcf_hdr_idinfo_exists(f.hdr, BCF_HL_FMT, id))
        throw_fault("fail\nError: VCF file '%s' has no %s field in its header.\n", s.path.c_str(), s.field().c_str());
    std::vector<std::string> samples(f.hdr->samples, f.hdr->samples + ns);
    s.column = match_subjects(ids_, samples, "VCF file '" + s.path + "'", &out.samples_left_out);

    const long N = static_cast<long>(ids_.size());
    std::vector<double> row(static_cast<size_t>(N));
    SummaryColumns sums;
    out.snpID.clear();
    s.place.clear();
    if (task_) task_->start(1);
    uint64_t counted = 0;  // bytes of the file added to read_
    for (long r = 0;; r++) {
        const uint64_t at = f.tell();
        if (read_) {
            // A BGZF virtual offset holds the compressed block's offset in its upper 48 bits.
            const uint64_t bytes = f.fp->is_bgzf ? at >> 16 : at;
            if (bytes > counted) read_->fetch_add(bytes - counted, std::memory_order_relaxed);
            counted = std::max(counted, bytes);
        }
        const int got = bcf_read(f.fp, f.hdr, f.rec);
        if (got == -1) break;
        if (got < -1) throw_fault("fail\nError: VCF file '%s' record %ld cannot be read (a truncated or corrupt file).\n",
                                  s.path.c_str(), r + 1);
        bcf_unpack(f.rec, BCF_UN_STR);
        std::string name = record_name(f.hdr, f.rec);
        if (name.size() > max_name) record_fault(s, f, r, -1, "variant name longer than 255 characters");
        decode_record(s, f, r, row.data(), 1);
        VariantSums v;
        for (long i = 0; i < N; i++) {
            if (row[i] < 0) v.missing++;
            else v.add(row[i]);
        }
        sums.add(v, N);
        if (sums.picked_by(task_)) task_->take(0, row.data(), sums.maf.back());
        out.snpID.push_back(std::move(name));
        s.place.push_back(at);
    }
    if (out.snpID.empty()) throw_fault("fail\nError: VCF file '%s' has no records.\n", s.path.c_str());
    if (!s.pin->unchanged()) throw_fault("fail\nError: VCF file '%s' changed while it was read.\n", s.path.c_str());
    sums.store(out);
}

std::unique_ptr<GenoSource> vcf_genotypes(const std::string &path, bool dosage, const std::vector<std::string> &ids,
                                          int threads)
{
    return std::make_unique<VcfSource>(path, dosage, ids, threads);
}
