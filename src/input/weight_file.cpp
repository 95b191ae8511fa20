#include "weight_file.h"

#include <algorithm>
#include <cstdio>
#include <string_view>


// The faults a weight line can have on its own: no variant name, no weights or too many,
// blanks after the last weight, a weight that is not a finite number.
static void check_weight_line(const InputFile &file, long at, std::string_view line,
                              const std::vector<std::string_view> &words)
{
    if (words.size() < 2) input_error(file, at, 0, "no variant name after the gene name");
    const long count = static_cast<long>(words.size()) - 2;
    if (line.back() == '\t' || is_blank(line.back())) input_error(file, at, 0, "blanks after the last weight");
    if (count == 0) input_error(file, at, 0, "no weights for variant '%s'", shown_word(words[1]).c_str());
    if (count > MAX_WEIGHTS) input_error(file, at, 0, "%ld weights, at most %d are allowed", count, MAX_WEIGHTS);
    for (long s = 0; s < count; s++) field_real(file, at, 3 + s, words[2 + s]);
}

static void index_lines(const std::string &path, WeightIndex &index)
{
    index.file.path = path;
    index.in = std::make_unique<LineReader>(index.file);
    open_or_fail(*index.in, "fail\nError: Cannot open weight file '%s'.\n");
    index.first_line.clear();
    std::string_view line;
    std::vector<std::string_view> words;
    // Every line is checked here, before any test runs, so a bad line of a late gene cannot
    // stop a run hours into the gene stage.
    while (index.in->next(line)) {
        split_words(line, words);
        if (words.empty()) continue;  // only tabs
        check_weight_line(index.file, index.in->line_no(), line, words);
        index.first_line.try_emplace(std::string(words[0]), WeightIndex::Place{index.in->offset(), index.in->line_no()});
    }
}

void index_weight_file(const std::string &path, WeightIndex &index)
{
    index_lines(path, index);
}

[[noreturn]] static void weight_count_error()
{
    kill_KOVRAf("fail\nError: The number of weights can not be different between SNPs within one gene.\n");
}

static int gene_lines(WeightIndex &index, const std::string &geneID, const std::vector<std::string> &gene_snpID,
                      DMat &wt, long &missing)
{
    wt.reset();
    missing = -1;
    auto place = index.first_line.find(geneID);
    if (place == index.first_line.end()) return 0;

    const long K = static_cast<long>(gene_snpID.size());
    std::unordered_map<std::string_view, long> column;
    for (long j = K - 1; j >= 0; j--) column[gene_snpID[j]] = j;  // the first equal name wins
    std::vector<char> seen(static_cast<size_t>(K), 0);

    const InputFile &file = index.file;
    LineReader &in = *index.in;
    in.seek(place->second.offset, place->second.line_no);
    std::string_view line;
    std::vector<std::string_view> words;
    int n_weight = 0;
    // The gene's lines run from its first line to the first line of another gene.
    while (in.next(line)) {
        split_words(line, words);
        if (words.empty()) continue;
        if (words[0] != geneID) break;
        const long at = in.line_no();
        if (words.size() < 2) input_error(file, at, 0, "no variant name after the gene name");
        auto col = column.find(words[1]);
        if (col == column.end()) continue;  // a variant not selected for the gene
        const long j = col->second;
        const long count = static_cast<long>(words.size()) - 2;

        if (line.back() == '\t' || is_blank(line.back())) input_error(file, at, 0, "blanks after the last weight");
        if (n_weight == 0) {
            if (count == 0) input_error(file, at, 0, "no weights for variant '%s'", shown_word(words[1]).c_str());
            if (count > MAX_WEIGHTS) input_error(file, at, 0, "%ld weights, at most %d are allowed", count, MAX_WEIGHTS);
            n_weight = static_cast<int>(count);
            wt = DMat(0, n_weight - 1, 0, K - 1);
            std::fill_n(&wt[0][0], n_weight * K, 0.0);
        } else if (count != n_weight) {
            // The weights are taken in order: a bad one before the count is off is reported as such.
            for (long s = 0; s < std::min<long>(count, n_weight); s++) field_real(file, at, 3 + s, words[2 + s]);
            weight_count_error();
        }
        for (long s = 0; s < count; s++) wt[s][j] = field_real(file, at, 3 + s, words[2 + s]);
        seen[j] = 1;
    }
    if (n_weight > 0) {
        auto it = std::find(seen.begin(), seen.end(), 0);
        if (it != seen.end()) missing = it - seen.begin();
    }
    return n_weight;
}

void gene_weights(WeightIndex &index, const std::string &geneID, const std::vector<std::string> &gene_snpID,
                         DMat &wt, long &missing, int &n_weight)
{
    n_weight = 0;
    n_weight = gene_lines(index, geneID, gene_snpID, wt, missing);
}
