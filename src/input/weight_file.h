// Weight file of the customized-weight test: each gene's weight lines, found through an index.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "numeric/error.h"
#include "input/text_input.h"
#include "numeric/matrix.h"

// A line carries at most this many weights.
constexpr int MAX_WEIGHTS = 101;

// The open weight file and, per gene name, where its first line starts; built by one scan.
struct WeightIndex {
    struct Place {
        uint64_t offset;
        long line_no;
    };
    InputFile file{"weight", "", false};  // read inside the gene loop: no progress line is open
    std::unique_ptr<LineReader> in;
    std::unordered_map<std::string, Place> first_line;

    WeightIndex() = default;
    WeightIndex(const WeightIndex &) = delete;  // the reader refers to `file`
    WeightIndex &operator=(const WeightIndex &) = delete;
};

// Opens and indexes the weight file in one pass that also checks every line on its own (a
// variant name, 1 to MAX_WEIGHTS finite weights, no blanks after the last); fails when it
// cannot be opened or a line is bad.
void index_weight_file(const std::string &path, WeightIndex &index);

// Reads the weights of gene `geneID` for its K selected variants `gene_snpID`. The gene's
// lines are the consecutive lines from its first one (blank lines aside); lines naming other
// variants are ignored. Allocates wt (n_weight x K) and sets n_weight, 0 when the gene has
// no line for a selected variant. `missing` receives the first selected variant without a
// weight line when n_weight > 0 (its column of wt stays 0), else -1. Fails on lines of the
// gene's variants whose weight counts differ (or on a file changed since it was indexed).
void gene_weights(WeightIndex &index, const std::string &geneID, const std::vector<std::string> &gene_snpID,
                         DMat &wt, long &missing, int &n_weight);
