// Rows of the text genotype file by number, through the offsets of the loading pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/geno_source.h"

// Null when the file cannot be opened again or is no longer a regular file. A word whose
// first character is 'N' or whose second is 'A' is missing and stored as -1.
std::unique_ptr<GenoRows> open_text_rows(const std::string &path, std::shared_ptr<const std::vector<uint64_t>> offsets,
                                         long N);
