// The genotypes of a simulated data set also as VCF (bgzipped and indexed) or BCF, and as
// PLINK 1 binary files, with the subjects "ID1" .. "IDN" of the phenotype file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Receives the variants in row order: the true counts (plus 4 for a missing call, as the
// genotype writer keeps them) and, for dosage data sets, the dosage of every subject.
class GenotypeFormat {
public:
    virtual ~GenotypeFormat() = default;
    virtual void add(long r, uint64_t id, const int8_t *g, const float *dosage) = 0;
    // Completes the files (and the index); failures stop the program.
    virtual void close() = 0;
};

// "<path>": BCF with a CSI index when the name ends in ".bcf", else bgzipped VCF with a
// tabix index. GT from the counts; with dosages a DS field too.
std::unique_ptr<GenotypeFormat> vcf_format(const std::string &path, long N, bool dosage);
// "<prefix>.bed/.bim/.fam": A1 is the counted allele; dosages are written as their counts.
std::unique_ptr<GenotypeFormat> plink_format(const std::string &prefix, long N);
