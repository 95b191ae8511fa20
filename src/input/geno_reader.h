// Rows of the text genotype file by number, through the offsets of the loading pass.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "input/geno_source.h"
#include "input/pinned_file.h"

// Rows read through the file pinned by the loading pass; null when it is not a regular file.
// A word whose first character is 'N' or whose second is 'A' is missing and stored as -1.
std::unique_ptr<GenoRows> open_text_rows(Pin pin, std::shared_ptr<const std::vector<uint64_t>> offsets, long N);
