// Genotype sources: the text genotype file, VCF/BCF, PLINK binary files. The loading pass
// summarizes every variant and keeps, privately, where its record lies; the tests then read
// the rows they need by number into a buffer of the caller.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/genotype.h"
#include "numeric/error.h"

// Reads variant rows by number, in phenotype-file subject order.
class GenoRows {
public:
    virtual ~GenoRows() = default;
    // Fills out[0 .. N-1, stride apart] with row r's genotypes; missing = -1.
    virtual void read(long r, double *out, long stride = 1) = 0;
    // Appends row r's genotypes that are not 0 (missing ones as -1) to idx and val in
    // subject order, for N subjects. This one decodes the dense row into a kept buffer; a
    // source that finds its carriers directly may do better.
    virtual void read_carriers(long r, long N, std::vector<int> &idx, std::vector<double> &val)
    {
        row_.resize(static_cast<size_t>(N));
        if (N == 0) return;
        read(r, row_.data());
        for (long i = 0; i < N; i++)
            if (row_[static_cast<size_t>(i)] != 0.0) idx.push_back(static_cast<int>(i)), val.push_back(row_[i]);
    }

private:
    std::vector<double> row_;
};

// Work on rows that a test stage would otherwise read again, done by the loading pass while
// it holds them. The pass hands every row that `wants` picks (by the summaries it stores) to
// `take`, in the number of streams that start() announced: each stream carries its rows in
// file order on one thread, and stream k's rows all lie before stream k + 1's. Streams may run
// at the same time. A pass that fails leaves the task's results incomplete.
class RowTask {
public:
    virtual ~RowTask() = default;
    virtual void start(int streams) = 0;
    virtual bool wants(double maf, double naRate, int singular) const = 0;
    // The row's genotypes in phenotype-file subject order (missing = -1), which the task may
    // overwrite, and its coded-allele frequency.
    virtual void take(int stream, double *values, double maf) = 0;
};

// Bytes of the genotype file the loading pass has read so far: the pass adds to it from any
// of its threads, and another thread may watch it (a progress line).
using ReadCounter = std::atomic<uint64_t>;

class GenoSource {
public:
    virtual ~GenoSource() = default;
    // The loading pass adds the bytes it reads to `read` (null: it counts nothing).
    void count_reads(ReadCounter *read) { read_ = read; }
    // The loading pass hands the rows `task` picks to it (null: none).
    void pass_rows_to(RowTask *task) { task_ = task; }
    // The loading pass: fills the per-variant summaries of `out` (N subjects as given to the
    // source) and keeps each record's place. Message texts start with "fail\n": the caller's
    // progress line is open.
    virtual void summarize(GenoData &out) = 0;
    // A reader of rows for one stage, after summarize(); null when the file cannot be opened
    // again (the stage prints its own message).
    virtual std::unique_ptr<GenoRows> open_rows() const = 0;

protected:
    ReadCounter *read_ = nullptr;
    RowTask *task_ = nullptr;
};

// The text genotype file for N subjects: one line per variant, name and N genotypes. With
// threads above one the loading pass reads ranges of lines in parallel, with the same results.
std::unique_ptr<GenoSource> text_genotypes(const std::string &path, long N, int threads = 1);

// A VCF, bgzipped VCF or BCF file, read through htslib. Subjects are matched by phenotype ID
// (`ids`, phenotype-file order) to the samples. The genotype is the number of ALT alleles of
// a diploid GT (missing when any allele is), or with `dosage` the DS value. With threads
// above one, the loading pass decompresses a bgzipped file on helper threads.
std::unique_ptr<GenoSource> vcf_genotypes(const std::string &path, bool dosage, const std::vector<std::string> &ids,
                                          int threads = 1);

// PLINK 1 binary files PREFIX.bed, .bim and .fam: the genotype counts the A1 allele; subjects
// are matched by phenotype ID to the .fam IIDs. With threads above one the loading pass
// reads ranges of variants in parallel, with the same results.
std::unique_ptr<GenoSource> plink_genotypes(const std::string &prefix, const std::vector<std::string> &ids,
                                            int threads = 1);
