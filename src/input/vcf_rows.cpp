#include "vcf_rows.h"

#include <htslib/kseq.h>

#include "input/row_cache.h"

namespace {

// Rows are read forward as long as the next row asked for lies a little ahead: the records
// between are passed over without being decoded (a VCF line is not even parsed), which costs
// less than finding the row's block again. A row further on, or behind, is found through the
// place the loading pass kept. With helper threads decompressing the blocks ahead, a jump
// throws their work away, so the reader goes further before it jumps.
constexpr uint64_t skip_bytes = uint64_t(1) << 18;
constexpr uint64_t skip_bytes_threaded = uint64_t(1) << 22;

class VcfRows : public GenoRows {
public:
    explicit VcfRows(std::shared_ptr<const VcfShared> s) : s_(std::move(s)) {}
    bool open()
    {
        if (!s_->pin || !open_vcf(s_->path, *s_->pin, f_).empty()) return false;
        if (s_->threads > 1 && f_.fp->is_bgzf && hts_set_threads(f_.fp, s_->threads - 1) == 0) skip_ = skip_bytes_threaded;
        text_ = hts_get_format(f_.fp)->format == vcf;
        return true;
    }
    void read(long r, double *out, long stride) override
    {
        fetch(r);
        decode_record(*s_, f_, r, out, stride);
    }
    void read_carriers(long r, long, std::vector<int> &idx, std::vector<double> &val) override
    {
        if (cache_.take(r, idx, val)) return;
        fetch(r);
        const size_t at = idx.size();
        decode_carriers(*s_, f_, r, idx, val, row_);
        cache_.put(r, idx.data() + at, val.data() + at, idx.size() - at);
    }

private:
    // Reads record r into f_.rec.
    void fetch(long r)
    {
        go_to(r);
        if (bcf_read(f_.fp, f_.hdr, f_.rec) < 0 || !s_->pin->unchanged()) changed(r);
        next_ = r + 1;
    }
    // Puts the file at record r.
    void go_to(long r)
    {
        if (r == next_) return;
        const std::vector<uint64_t> &decoded = s_->decoded;
        if (next_ >= 0 && r > next_ && decoded[static_cast<size_t>(r)] - decoded[static_cast<size_t>(next_)] <= skip_) {
            for (; next_ < r; next_++)
                if (!pass_over()) changed(r);
            if (f_.tell() == s_->place[static_cast<size_t>(r)]) return;
        }
        if (!f_.seek(s_->place[static_cast<size_t>(r)])) changed(r);
        next_ = r;
    }
    // Reads the next record without decoding it.
    bool pass_over()
    {
        if (text_) return hts_getline(f_.fp, KS_SEP_LINE, &f_.fp->line) >= 0;
        return bcf_read(f_.fp, f_.hdr, f_.rec) >= 0;
    }
    [[noreturn]] void changed(long r)
    {
        kill_KOVRAf("Error: VCF file '%s' record %ld: the file changed after it was loaded.\n", s_->path.c_str(), r + 1);
    }

    std::shared_ptr<const VcfShared> s_;
    VcfFile f_;
    bool text_ = false;
    uint64_t skip_ = skip_bytes;
    long next_ = -1;  // the record the file is at, -1 before the first
    RowCache cache_;
    std::vector<double> row_;
};

} // namespace

std::unique_ptr<GenoRows> open_vcf_rows(std::shared_ptr<const VcfShared> s)
{
    auto rows = std::make_unique<VcfRows>(std::move(s));
    if (!rows->open()) return nullptr;
    return rows;
}
