#include "weight_file.h"

#include <algorithm>
#include <string_view>

#include "input/word_lines.h"
#include "run/kill.h"

WeightIndex::~WeightIndex()
{
    if (fp) std::fclose(fp);
}

void open_weight_file(const std::string &path, WeightIndex &index)
{
    index.fp = std::fopen(path.c_str(), "r");
    if (!index.fp) {
        std::printf("fail\nError: Cannot open weight file '%s'.\n", path.c_str());
        kill_KOVRA();
    }
    index.path = path;
    index.first_line.clear();
    WordLines reader(index.fp);
    std::string_view line;
    std::vector<std::string_view> words;
    while (reader.next(line)) {
        split_words(line, words);
        index.first_line.try_emplace(std::string(words[0]), WeightIndex::Place{reader.offset(), reader.line_no()});
    }
}

// Bad weight lines stop the run inside the gene loop (no progress line is open).
#define WEIGHT_ERROR(index, line, field, ...) word_file_error("weight", (index).path, false, line, field, __VA_ARGS__)

[[noreturn]] static void weight_count_error()
{
    std::printf("fail\nError: The number of weights can not be different between SNPs within one gene.\n");
    kill_KOVRA();
}

// Weight s of a line is its word 2 + s (field 3 + s).
static double weight_value(const WeightIndex &index, long line, const std::vector<std::string_view> &words, long s)
{
    double w;
    if (!word_real(words[2 + s], w))
        WEIGHT_ERROR(index, line, 3 + s, "weight '%s' is not a number", quoted_word(words[2 + s]).c_str());
    return w;
}

int read_gene_weights(WeightIndex &index, const std::string &geneID, const std::vector<std::string> &gene_snpID,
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

    if (fseeko(index.fp, static_cast<off_t>(place->second.offset), SEEK_SET) != 0)
        WEIGHT_ERROR(index, place->second.lineno, 0, "cannot read the line");
    WordLines reader(index.fp, place->second.offset, place->second.lineno);
    std::string_view line;
    std::vector<std::string_view> words;
    int n_weight = 0;
    // The gene's lines run from its first line to the first line of another gene.
    while (reader.next(line)) {
        split_words(line, words);
        if (words[0] != geneID) break;
        const long ln = reader.line_no();
        if (words.size() < 2) WEIGHT_ERROR(index, ln, 0, "no variant name after the gene name");
        auto col = column.find(words[1]);
        if (col == column.end()) continue;  // a variant not selected for the gene
        const long j = col->second;
        const long count = static_cast<long>(words.size()) - 2;

        if (is_space_char(line.back())) WEIGHT_ERROR(index, ln, 0, "blanks after the last weight");
        if (n_weight == 0) {
            if (count == 0) WEIGHT_ERROR(index, ln, 0, "no weights for variant '%s'", quoted_word(words[1]).c_str());
            if (count > MAX_WEIGHTS) WEIGHT_ERROR(index, ln, 0, "%ld weights, at most %d are allowed", count, MAX_WEIGHTS);
            n_weight = static_cast<int>(count);
            wt = DMat(0, n_weight - 1, 0, K - 1);
            std::fill_n(&wt[0][0], n_weight * K, 0.0);
        } else if (count != n_weight) {
            // The weights are taken in order: a bad one before the count is off is reported as such.
            for (long s = 0; s < std::min<long>(count, n_weight); s++) weight_value(index, ln, words, s);
            weight_count_error();
        }
        for (long s = 0; s < count; s++) wt[s][j] = weight_value(index, ln, words, s);
        seen[j] = 1;
    }
    if (n_weight > 0) {
        auto it = std::find(seen.begin(), seen.end(), 0);
        if (it != seen.end()) missing = it - seen.begin();
    }
    return n_weight;
}
