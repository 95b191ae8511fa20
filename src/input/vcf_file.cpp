/*
 * Opens a VCF or BCF file through htslib and turns the record held in f.rec into one value per
 * subject: 0 to 2, or -1 when missing. decode_record() writes the full row, while
 * decode_carriers() lists only the nonzero values, missing ones included. The carrier routes
 * merely return false at a fault; decode_record() then goes over the same record and names it.
 * set_columns() must have run before either decoder, and the buffers in VcfFile are reused from
 * record to record, so each thread needs a VcfFile of its own.
 */
#include "vcf_file.h"

#include <cstdlib>
#include <cstring>

#include <htslib/hts_log.h>

#include "input/geno_sums.h"
#include "numeric/error.h"

VcfFile::~VcfFile()
{
    // htslib allocates these two arrays with the C allocator as it fills them, so they go back
    // through free().
    std::free(gt);
    std::free(ds);
    if (rec) bcf_destroy(rec);
    if (hdr) bcf_hdr_destroy(hdr);
    if (fp) hts_close(fp);
}

// For BGZF this is a virtual offset, the block's file position shifted left by 16 bits plus the
// place inside the unpacked block. It is fit for seek() but not for measuring distances in bytes.
uint64_t VcfFile::tell() const
{
    return fp->is_bgzf ? static_cast<uint64_t>(bgzf_tell(fp->fp.bgzf)) : static_cast<uint64_t>(htell(fp->fp.hfile));
}

bool VcfFile::seek(uint64_t at)
{
    if (fp->is_bgzf) return bgzf_seek(fp->fp.bgzf, static_cast<int64_t>(at), SEEK_SET) >= 0;
    return hseek(fp->fp.hfile, static_cast<off_t>(at), SEEK_SET) >= 0;
}

// Builds the inverse of `columns`: {2, 0} with 4 samples gives subject = {1, -1, 0, -1} and
// ordered = false. Each column must lie in 0 to ns - 1 and appear once, since a repeat would
// overwrite the earlier subject.
void VcfShared::set_columns(std::vector<int> columns, int ns)
{
    column = std::move(columns);
    subject.assign(static_cast<size_t>(ns), -1);
    ordered = true;
    for (size_t i = 0; i < column.size(); i++) {
        subject[static_cast<size_t>(column[i])] = static_cast<int>(i);
        if (i > 0 && column[i] < column[i - 1]) ordered = false;
    }
}

// Returns an empty string on success and otherwise the message. What was opened before a failure
// stays in f, whose destructor releases it.
std::string open_vcf(const std::string &path, const PinnedFile &pin, VcfFile &f)
{
    // The log level is global to htslib, not a setting of this one file.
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

// The record must be unpacked up to its alleles (BCF_UN_STR). Without an ID, a record on
// chromosome 1 with pos 99, REF A and ALT G is named "1:100:A:G", as htslib counts positions from
// 0.
std::string record_name(const bcf_hdr_t *hdr, bcf1_t *rec)
{
    const char *id = rec->d.id;
    if (id && std::strcmp(id, ".") != 0) return id;
    std::string name = bcf_hdr_id2name(hdr, rec->rid);
    name += ":" + std::to_string(rec->pos + 1);
    for (int a = 0; a < rec->n_allele && a < 2; a++) name += std::string(":") + rec->d.allele[a];
    if (rec->n_allele == 1) name += ":."; // no ALT allele
    return name;
}

// r counts from 0 and is shown from 1. `sample` is a column of the file, not a subject index, and
// -1 leaves the sample out.
[[noreturn]] void record_fault(const VcfShared &s, VcfFile &f, long r, int sample, const char *what)
{
    // The name needs the ID and the alleles, which may not have been unpacked yet.
    bcf_unpack(f.rec, BCF_UN_STR);
    std::string where = "record " + std::to_string(r + 1) + " ('" + record_name(f.hdr, f.rec) + "')";
    if (sample >= 0) where += std::string(", sample '") + f.hdr->samples[sample] + "'";
    kill_KOVRAf("%sError: VCF file '%s' %s: %s.\n", s.loading ? "fail\n" : "", s.path.c_str(), where.c_str(), what);
}

namespace {

// A GT call's value: the ALT alleles of a diploid call, -1 when any allele is missing, or one
// of the faults below. The alleles are those bcf_get_genotypes gives, `ploidy` of them.
enum { GT_HAPLOID = -2, GT_NOT_DIPLOID = -3, GT_NO_ALLELE = -4 };

// 0/1 gives 1, 1|1 gives 2, ./1 gives -1, and a lone 1 gives GT_HAPLOID.
inline int gt_value(const int32_t *a, int ploidy, int n_allele)
{
    // Any missing allele makes the call missing, whatever its ploidy.
    int called = 0;
    bool missing = false;
    // Calls with fewer alleles than the record's widest are padded with vector_end, so `called` is
    // the call's own ploidy.
    for (int k = 0; k < ploidy && a[k] != bcf_int32_vector_end; k++, called++)
        missing = missing || bcf_gt_is_missing(a[k]);
    if (missing) return -1;
    if (called != 2) return called == 1 ? GT_HAPLOID : GT_NOT_DIPLOID;
    const int a0 = bcf_gt_allele(a[0]), a1 = bcf_gt_allele(a[1]);
    // Alleles are numbered from 0, the reference, so a record with 2 alleles has only 0 and 1.
    if (a0 >= n_allele || a1 >= n_allele) return GT_NO_ALLELE;
    return (a0 > 0) + (a1 > 0);
}

// Meant for values below -1 only; anything unlisted gets the last text.
const char *gt_fault(int v)
{
    switch (v) {
    case GT_HAPLOID: return "a haploid call; only diploid calls are read";
    case GT_NOT_DIPLOID: return "a call that is not diploid; only diploid calls are read";
    default: return "a GT allele that the record does not have";
    }
}

// The record's GT field as the single bytes of two alleles per sample, or null when it is
// stored otherwise (more alleles, more ploidy, or not at all).
const uint8_t *gt_bytes(VcfFile &f)
{
    const int id = bcf_hdr_id2int(f.hdr, BCF_DT_ID, "GT");
    if (id < 0 || bcf_hdr_id2type(f.hdr, BCF_HL_FMT, id) != BCF_HT_STR) return nullptr;
    const bcf_fmt_t *fmt = bcf_get_fmt_id(f.rec, id);
    // These conditions put the alleles of sample c at bytes 2c and 2c + 1, the layout
    // gt_carriers_bytes() relies on. A haploid call can still occur, padded in its second byte.
    if (!fmt || !fmt->p || fmt->type != BCF_BT_INT8 || fmt->n != 2 || fmt->size != 2) return nullptr;
    return fmt->p;
}

// One allele byte as bcf_get_genotypes widens it.
inline int32_t widen(uint8_t b)
{
    // The 8-bit markers for missing and end of vector differ from the 32-bit ones that gt_value()
    // tests, so they are translated rather than just sign-extended.
    const auto v = static_cast<int8_t>(b);
    return v == bcf_int8_missing ? bcf_int32_missing : v == bcf_int8_vector_end ? bcf_int32_vector_end : v;
}

// GT carriers from the field's bytes, sample by sample; the subjects' columns ascend, so the
// samples come in subject order. A word of four homozygous reference calls (allele bytes 2
// or 3: allele 0, unphased or phased) is passed over whole. False at a fault.
bool gt_carriers_bytes(const VcfShared &s, const uint8_t *p, int ns, int n_allele, std::vector<int> &idx,
                       std::vector<double> &val)
{
    // An allele is stored as (allele + 1) * 2 plus the phase bit, so clearing the lowest bit of
    // each byte leaves 2 for allele 0. Allele 1 gives 4 and a missing one 0, and neither matches.
    constexpr uint64_t allele_bits = 0xFEFEFEFEFEFEFEFEull, reference = 0x0202020202020202ull;
    for (int c0 = 0; c0 < ns; c0 += 4) {
        const int c1 = c0 + 4 <= ns ? c0 + 4 : ns;
        // Only a full group is compared, so no byte past the field is read: with 10 samples, the
        // last two go one by one. All bytes of the pattern are equal, so byte order does not
        // matter.
        if (c1 - c0 == 4) {
            uint64_t x;
            std::memcpy(&x, p + 2 * c0, 8);
            if ((x & allele_bits) == reference) continue;
        }
        for (int c = c0; c < c1; c++) {
            const int i = s.subject[static_cast<size_t>(c)];
            // A sample that no subject uses is not checked either, so a fault in its call goes
            // unreported.
            if (i < 0) continue;
            int32_t a[2];
            a[0] = widen(p[2 * c]);
            // Once a call has ended, its second byte carries no allele.
            a[1] = a[0] == bcf_int32_vector_end ? bcf_int32_vector_end : widen(p[2 * c + 1]);
            const int v = gt_value(a, 2, n_allele);
            // Entries already added for this record stay in idx and val; decode_carriers() cuts
            // them off.
            if (v < -1) return false;
            if (v != 0) idx.push_back(i), val.push_back(v);
        }
    }
    return true;
}

// The carriers of the record's GT or DS field, subject by subject; false at a fault, or when
// the field cannot be read.
bool field_carriers(const VcfShared &s, VcfFile &f, std::vector<int> &idx, std::vector<double> &val)
{
    const long N = static_cast<long>(s.column.size());
    const int ns = bcf_hdr_nsamples(f.hdr);
    const int n_allele = f.rec->n_allele;
    // Returning false here lets decode_record() name the extra ALT allele.
    if (n_allele > 2) return false;
    if (s.dosage) {
        const int n = bcf_get_format_float(f.hdr, f.rec, "DS", &f.ds, &f.n_ds);
        if (n < 0) return false;
        // A sample may have several DS values; the first is the one used.
        const int per = n / ns;
        for (long i = 0; i < N; i++) {
            const float v = f.ds[s.column[static_cast<size_t>(i)] * per];
            // Both markers are NaN patterns, so they must be caught before the range test.
            if (bcf_float_is_missing(v) || bcf_float_is_vector_end(v)) {
                idx.push_back(static_cast<int>(i)), val.push_back(-1.0);
                continue;
            }
            const double d = v;
            if (!in_genotype_range(d)) return false;
            if (d != 0.0) idx.push_back(static_cast<int>(i)), val.push_back(d);
        }
        return true;
    }
    // The byte route walks the file's columns, so idx ascends only if the subjects do too. A
    // record without alleles is kept away from it, because skipping reference calls would hide
    // that allele 0 does not exist.
    if (s.ordered && n_allele >= 1)
        if (const uint8_t *p = gt_bytes(f)) return gt_carriers_bytes(s, p, ns, n_allele, idx, val);
    const int n = bcf_get_genotypes(f.hdr, f.rec, &f.gt, &f.n_gt);
    if (n < 0) return false;
    const int ploidy = n / ns;
    for (long i = 0; i < N; i++) {
        // The product is formed as long, since column times ploidy could exceed an int.
        const int v = gt_value(f.gt + static_cast<long>(s.column[static_cast<size_t>(i)]) * ploidy, ploidy, n_allele);
        if (v < -1) return false;
        if (v != 0) idx.push_back(static_cast<int>(i)), val.push_back(v);
    }
    return true;
}

} // namespace

// Subject i goes to out[i * stride], so a stride above 1 can fill a column of a larger matrix. At
// a fault the values before it have already been written.
void decode_record(const VcfShared &s, VcfFile &f, long r, double *out, long stride)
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
        const int v = gt_value(f.gt + static_cast<long>(c) * ploidy, ploidy, f.rec->n_allele);
        // -1 is a valid result, a missing call, and is stored like the others.
        if (v < -1) record_fault(s, f, r, c, gt_fault(v));
        out[i * stride] = v;
    }
}

void decode_carriers(const VcfShared &s, VcfFile &f, long r, std::vector<int> &idx, std::vector<double> &val,
                     std::vector<double> &row)
{
    // idx and val are appended to and may already hold earlier records, so only the part added
    // here may be undone.
    const size_t at = idx.size();
    if (field_carriers(s, f, idx, val)) return;
    // A fault, named as the loading pass names it: the dense decoding throws it.
    idx.resize(at);
    val.resize(at);
    row.resize(s.column.size());
    // `row` is scratch space. Should this return without a fault, the carriers are taken from the
    // full row: {0, 1, -1, 0} adds subjects 1 and 2 with values 1 and -1.
    decode_record(s, f, r, row.data(), 1);
    for (size_t i = 0; i < row.size(); i++)
        if (row[i] != 0.0) idx.push_back(static_cast<int>(i)), val.push_back(row[i]);
}
