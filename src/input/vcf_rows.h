// Rows of a VCF/BCF file by number, after the loading pass.
#pragma once

#include <memory>

#include "input/geno_source.h"
#include "input/vcf_file.h"

// A reader of the rows the loading pass placed in `s`; null when the file cannot be opened
// again.
std::unique_ptr<GenoRows> open_vcf_rows(std::shared_ptr<const VcfShared> s);
