/*
 * Turns per-variant count arrays into VCF or BCF through htslib, or into a PLINK .bed/.bim/.fam
 * set through TextOut. Each constructor opens its outputs and writes the subject names; add() then
 * appends one variant per call, and close() finishes the files. close() must come once, after the
 * last add(), because buffered write errors surface there and the VCF or BCF index is built there.
 * Both classes read a value of 4 or more as a missing call and count allele C.
 */
#include "write_formats.h"

#include <cstdio>

#include <htslib/hts.h>
#include <htslib/vcf.h>

#include "numeric/error.h"
#include "text_out.h"

[[noreturn]] static void cannot_write(const std::string &path)
{
    kill_KOVRAf("Error: Cannot write file '%s'.\n", path.c_str());
}

namespace {

constexpr int8_t NA = 4; // added to the true count of a missing call

class VcfFormat : public GenotypeFormat {
public:
    VcfFormat(const std::string &path, long N, bool dosage) : path_(path), N_(N), dosage_(dosage)
    {
        // The name must be longer than the suffix, so a file called just ".bcf" is written as
        // bgzipped VCF.
        bcf_ = path.size() > 4 && path.compare(path.size() - 4, 4, ".bcf") == 0;
        fp_ = hts_open(path.c_str(), bcf_ ? "wb" : "wz");
        if (!fp_) cannot_write(path);
        hdr_ = bcf_hdr_init("w");
        bcf_hdr_append(hdr_, "##contig=<ID=1>");
        bcf_hdr_append(hdr_, "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">");
        if (dosage) bcf_hdr_append(hdr_, "##FORMAT=<ID=DS,Number=1,Type=Float,Description=\"ALT dosage\">");
        for (long i = 0; i < N; i++) bcf_hdr_add_sample(hdr_, ("ID" + std::to_string(i + 1)).c_str());
        bcf_hdr_add_sample(hdr_, nullptr);
        if (bcf_hdr_write(fp_, hdr_) != 0) cannot_write(path);
        rec_ = bcf_init();
        gt_.resize(static_cast<size_t>(2 * N));
        ds_.resize(static_cast<size_t>(N));
    }
    ~VcfFormat() override
    {
        if (rec_) bcf_destroy(rec_);
        if (hdr_) bcf_hdr_destroy(hdr_);
        if (fp_) hts_close(fp_);
    }
    // Row r becomes position r + 1 on contig 1, so rows must come in rising order for the index to
    // be built.
    void add(long r, uint64_t id, const int8_t *g, const float *dosage) override
    {
        bcf_clear(rec_);
        rec_->rid = 0;
        rec_->pos = r; // 0-based: position r + 1
        bcf_update_id(hdr_, rec_, ("rs" + std::to_string(id)).c_str());
        bcf_update_alleles_str(hdr_, rec_, "A,C");
        for (long i = 0; i < N_; i++) {
            const int c = g[i];
            if (c >= NA) {
                gt_[2 * i] = gt_[2 * i + 1] = bcf_gt_missing;
                bcf_float_set_missing(ds_[i]);
            } else {
                // Counts 0, 1 and 2 become 0/0, 1/0 and 1/1.
                gt_[2 * i] = bcf_gt_unphased(c >= 1);
                gt_[2 * i + 1] = bcf_gt_unphased(c >= 2);
                ds_[i] = dosage ? dosage[i] : static_cast<float>(c);
            }
        }
        bcf_update_genotypes(hdr_, rec_, gt_.data(), static_cast<int>(2 * N_));
        if (dosage_) bcf_update_format_float(hdr_, rec_, "DS", ds_.data(), static_cast<int>(N_));
        if (bcf_write(fp_, hdr_, rec_) != 0) cannot_write(path_);
    }
    void close() override
    {
        // The file has to be closed before indexing, which reads it back from disk; fp_ is cleared
        // before the check so the destructor does not close it twice.
        const int failed = hts_close(fp_);
        fp_ = nullptr;
        if (failed != 0) cannot_write(path_);
        if (bcf_index_build(path_.c_str(), bcf_ ? 14 : 0) != 0) cannot_write(path_ + (bcf_ ? ".csi" : ".tbi"));
    }

private:
    std::string path_;
    long N_;
    bool dosage_, bcf_ = false;
    htsFile *fp_ = nullptr;
    bcf_hdr_t *hdr_ = nullptr;
    bcf1_t *rec_ = nullptr;
    std::vector<int32_t> gt_;
    std::vector<float> ds_;
};

class PlinkFormat : public GenotypeFormat {
public:
    // A .bed row packs four subjects into a byte, rounded up: 5 subjects need (5 + 3) / 4 = 2
    // bytes.
    PlinkFormat(const std::string &prefix, long N)
        : N_(N), bed_(prefix + ".bed"), bim_(prefix + ".bim"), row_(static_cast<size_t>((N + 3) / 4))
    {
        TextOut fam(prefix + ".fam");
        for (long i = 0; i < N; i++) fam.put("ID" + std::to_string(i + 1) + " ID" + std::to_string(i + 1) + " 0 0 0 -9\n");
        fam.close();
        bed_.put(std::string("\x6c\x1b\x01", 3));
    }
    void add(long r, uint64_t id, const int8_t *g, const float *) override
    {
        // Two bits per sample, low bits first: 00 two copies of A1, 01 missing, 10 one, 11 none.
        static const unsigned char code[3] = {3, 2, 0};
        // Codes are OR-ed in, so the previous variant's bits must go first; unused bits of the
        // final byte stay 0.
        std::fill(row_.begin(), row_.end(), 0);
        for (long i = 0; i < N_; i++) {
            const unsigned char c = g[i] >= NA ? 1 : code[g[i]];
            // Counts 0, 1, 2 and a missing call in the first four subjects give 3 + (2 << 2) + (0
            // << 4) + (1 << 6) = 75.
            row_[static_cast<size_t>(i >> 2)] |= static_cast<unsigned char>(c << ((i & 3) * 2));
        }
        bed_.put(std::string_view(reinterpret_cast<const char *>(row_.data()), row_.size()));
        bim_.put("1\trs" + std::to_string(id) + "\t0\t" + std::to_string(r + 1) + "\tC\tA\n");
    }
    void close() override
    {
        bed_.close();
        bim_.close();
    }

private:
    long N_;
    TextOut bed_, bim_;
    std::vector<unsigned char> row_;
};

} // namespace

std::unique_ptr<GenotypeFormat> vcf_format(const std::string &path, long N, bool dosage)
{
    return std::make_unique<VcfFormat>(path, N, dosage);
}

std::unique_ptr<GenotypeFormat> plink_format(const std::string &prefix, long N)
{
    return std::make_unique<PlinkFormat>(prefix, N);
}
