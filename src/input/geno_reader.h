// Reading genotype rows for analysis, by row number, through the offsets of the loading pass.
#pragma once

#include <string>

#include "input/genotype.h"

class GenoRowReader {
public:
    GenoRowReader() = default;
    ~GenoRowReader();
    GenoRowReader(const GenoRowReader &) = delete;
    GenoRowReader &operator=(const GenoRowReader &) = delete;

    // False when the file cannot be opened (the caller prints its own message).
    bool open(const std::string &path, const GenoData &geno, long N);
    // Fills out[0 .. N-1, stride apart] with row r's genotypes; a word whose first character
    // is 'N' or whose second is 'A' is missing and stored as -1.
    void read_row(long r, double *out, long stride = 1);

private:
    struct Impl;
    Impl *impl_ = nullptr;
};
