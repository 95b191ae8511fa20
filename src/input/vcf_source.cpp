#include "geno_source.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "input/geno_sums.h"
#include "input/subject_match.h"
#include "input/vcf_file.h"
#include "input/vcf_rows.h"

static constexpr size_t max_name = 255;  // the longest name the input formats allow

// The loading pass: header checks, subject matching, one summary and one place per record.
class VcfSource : public GenoSource {
public:
    VcfSource(const std::string &path, bool dosage, const std::vector<std::string> &ids, int threads)
        : ids_(ids), threads_(threads)
    {
        s_->path = path;
        s_->dosage = dosage;
    }
    void summarize(GenoData &out) override { scan(out); }
    std::unique_ptr<GenoRows> open_rows() const override
    {
        auto shared = std::make_shared<VcfShared>(*s_);
        shared->loading = false;
        shared->threads = threads_;
        return open_vcf_rows(std::move(shared));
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
    if (!s.pin) kill_KOVRAf("fail\nError: Cannot open VCF file '%s'.\n", s.path.c_str());
    const std::string fault = open_vcf(s.path, *s.pin, f);
    if (!fault.empty()) kill_KOVRAf("fail\nError: %s\n", fault.c_str());
    // A bgzipped file cut at a block boundary reads as a shorter file: only its missing
    // end-of-file block tells.
    if (hts_get_format(f.fp)->compression == bgzf && bgzf_check_EOF(f.fp->fp.bgzf) == 0)
        kill_KOVRAf("fail\nError: VCF file '%s' is truncated: its bgzip end-of-file block is missing.\n", s.path.c_str());
    // The one pass over a bgzipped file: helpers decompress the next blocks while this thread
    // reads records (a plain file has nothing to decompress).
    if (threads_ > 1 && f.fp->is_bgzf) hts_set_threads(f.fp, threads_ - 1);
    const int ns = bcf_hdr_nsamples(f.hdr);
    if (ns == 0) kill_KOVRAf("fail\nError: VCF file '%s' has no samples.\n", s.path.c_str());
    const int id = bcf_hdr_id2int(f.hdr, BCF_DT_ID, s.field().c_str());
    if (id < 0 || !bcf_hdr_idinfo_exists(f.hdr, BCF_HL_FMT, id))
        kill_KOVRAf("fail\nError: VCF file '%s' has no %s field in its header.\n", s.path.c_str(), s.field().c_str());
    std::vector<std::string> samples(f.hdr->samples, f.hdr->samples + ns);
    s.set_columns(match_subjects(ids_, samples, "VCF file '" + s.path + "'", &out.samples_left_out), ns);

    const long N = static_cast<long>(ids_.size());
    const bool text = hts_get_format(f.fp)->format == vcf;
    std::vector<double> row(static_cast<size_t>(N));
    std::vector<int> idx;
    std::vector<double> val;
    SummaryColumns sums;
    out.snpID.clear();
    s.place.clear();
    s.decoded.clear();
    uint64_t decoded = 0;   // bytes of the records so far, as decoded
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
        if (got < -1) kill_KOVRAf("fail\nError: VCF file '%s' record %ld cannot be read (a truncated or corrupt file).\n",
                                  s.path.c_str(), r + 1);
        bcf_unpack(f.rec, BCF_UN_STR);
        std::string name = record_name(f.hdr, f.rec);
        if (name.size() > max_name) record_fault(s, f, r, -1, "variant name longer than 255 characters");
        // The sums in subject order over the carriers alone: a zero adds nothing to the sum,
        // and counts for the least value once.
        idx.clear();
        val.clear();
        decode_carriers(s, f, r, idx, val, row);
        VariantSums v;
        for (const double x : val) {
            if (x < 0) v.missing++;
            else v.add(x);
        }
        if (static_cast<long>(idx.size()) < N) v.add(0.0);
        sums.add(v, N);
        if (sums.picked_by(task_)) {
            decode_record(s, f, r, row.data(), 1);
            task_->take(0, row.data(), sums.maf.back());
        }
        out.snpID.push_back(std::move(name));
        s.place.push_back(at);
        s.decoded.push_back(decoded);
        decoded += text ? f.fp->line.l + 1 : f.rec->shared.l + f.rec->indiv.l;
    }
    if (out.snpID.empty()) kill_KOVRAf("fail\nError: VCF file '%s' has no records.\n", s.path.c_str());
    if (!s.pin->unchanged()) kill_KOVRAf("fail\nError: VCF file '%s' changed while it was read.\n", s.path.c_str());
    sums.store(out);
}

std::unique_ptr<GenoSource> vcf_genotypes(const std::string &path, bool dosage, const std::vector<std::string> &ids,
                                          int threads)
{
    return std::make_unique<VcfSource>(path, dosage, ids, threads);
}
