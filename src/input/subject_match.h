// Subjects of the phenotype file matched by ID to the samples of a VCF or PLINK file.
#pragma once

#include <string>
#include <vector>

#include "numeric/error.h"

// The sample column of each phenotype subject, in phenotype-file order. `source` names the
// genotype file in messages ("VCF file 'x.vcf.gz'"). *left_out receives the number of samples
// that no subject uses. Stops the run (kovra::Error) on a sample named twice, a subject named twice in
// the phenotype file, or a subject without a sample (the first one named, with the count).
std::vector<int> match_subjects(const std::vector<std::string> &ids, const std::vector<std::string> &samples,
                                const std::string &source, long *left_out);
