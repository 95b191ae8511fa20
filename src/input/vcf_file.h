// One open VCF or BCF file read through htslib, and the decoding of its genotype field
// shared by the loading pass and the row readers, so that both give the same values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/hfile.h>
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include "input/pinned_file.h"

// One open VCF/BCF file with the record buffers of the genotype field.
struct VcfFile {
    htsFile *fp = nullptr;
    bcf_hdr_t *hdr = nullptr;
    bcf1_t *rec = nullptr;
    int32_t *gt = nullptr;
    float *ds = nullptr;
    int n_gt = 0, n_ds = 0;

    VcfFile() = default;
    VcfFile(const VcfFile &) = delete;
    VcfFile &operator=(const VcfFile &) = delete;
    ~VcfFile();
    // The place of the next record: a BGZF virtual offset, or a byte offset in plain text.
    uint64_t tell() const;
    bool seek(uint64_t at);
};

struct VcfShared {
    std::string path;
    bool loading = true;            // a progress line is open: messages start with "fail"
    std::string field() const { return dosage ? "DS" : "GT"; }
    bool dosage = false;            // read DS instead of GT
    std::vector<int> column;        // per subject in phenotype order: its sample column
    std::vector<int> subject;       // per sample column: its subject, or -1
    bool ordered = true;            // the subjects' columns ascend with the subjects
    std::vector<uint64_t> place;    // per variant: where its record starts
    std::vector<uint64_t> decoded;  // per variant: bytes of the records before it, as decoded
    int threads = 1;                // for decompression in the readers of bgzipped files
    Pin pin;                        // the file as the loading pass opened it

    // Sets column and, from it, subject and ordered, for ns samples.
    void set_columns(std::vector<int> columns, int ns);
};

// Opens the pinned file (messages name it by path) and its header; "" or the message of the
// fault.
std::string open_vcf(const std::string &path, const PinnedFile &pin, VcfFile &f);

// The name of the record: its ID, or CHROM:POS:REF:ALT when the ID is ".".
std::string record_name(const bcf_hdr_t *hdr, bcf1_t *rec);

// Throws the fault of record r (in f.rec), named by its number and name; `sample` names the
// sample when >= 0.
[[noreturn]] void record_fault(const VcfShared &s, VcfFile &f, long r, int sample, const char *what);

// The genotypes of the record in f.rec (record r of the file), for every subject in phenotype
// order, into out (stride apart; missing = -1). Throws the record's fault.
void decode_record(const VcfShared &s, VcfFile &f, long r, double *out, long stride);

// Appends the values of the record in f.rec that are not 0 (missing ones as -1) to idx and
// val in phenotype order: the entries of decode_record's values, without a row of N values.
// `row` is room for a record that needs the dense decoding (one with a fault, which it
// throws).
void decode_carriers(const VcfShared &s, VcfFile &f, long r, std::vector<int> &idx, std::vector<double> &val,
                     std::vector<double> &row);
