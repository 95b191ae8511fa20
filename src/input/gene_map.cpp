#include "gene_map.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string_view>

#include "input/word_lines.h"
#include "run/kill.h"

// One row as read, before sorting.
struct MapRows {
    std::vector<std::string> gene, snp;
    std::vector<double> maf;
    std::vector<int> flag;
};

// Bad mapping input: one message after the progress dots, then the stop.
#define MAP_ERROR(path, line, field, ...) word_file_error("mapping", path, true, line, field, __VA_ARGS__)

// Splits a line at its tabs; every column must hold exactly one word.
static void split_columns(std::string_view line, long lineno, const std::string &path,
                          std::vector<std::string_view> &cols, std::vector<std::string_view> &words)
{
    cols.clear();
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        std::string_view field = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
        split_words(field, words);
        if (words.size() != 1)
            MAP_ERROR(path, lineno, static_cast<long>(cols.size()) + 1, "%s",
                      words.empty() ? "the column is empty" : "the column holds more than one word");
        cols.push_back(words[0]);
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
}

static long count_tabs(std::string_view line) { return static_cast<long>(std::count(line.begin(), line.end(), '\t')); }

// First pass: the shape. R = number of lines; the column count W = tabs / R + 1.
static void count_map_shape(FILE *fp, long &R, long &tabs)
{
    R = 0, tabs = 0;
    WordLines reader(fp);
    std::string_view line;
    while (reader.next(line)) {
        R++;
        tabs += count_tabs(line);
    }
}

// Second pass: every line must have the columns of the first.
static void read_map_rows(FILE *fp, const std::string &path, MapRows &rows)
{
    WordLines reader(fp);
    std::string_view line;
    std::vector<std::string_view> cols, words;
    long W = 0;
    while (reader.next(line)) {
        const long lineno = reader.line_no();
        if (reader.blank_before()) MAP_ERROR(path, reader.blank_before(), 0, "the line is blank");
        const long w = count_tabs(line) + 1;
        if (w > 4) MAP_ERROR(path, lineno, 0, "%ld columns, at most 4 are allowed", w);
        if (W == 0) W = w;
        if (w != W) MAP_ERROR(path, lineno, 0, "%ld columns where line 1 has %ld", w, W);
        split_columns(line, lineno, path, cols, words);
        rows.gene.emplace_back(cols[0]);
        rows.snp.emplace_back(cols[1]);
        if (w >= 3) {
            double maf;
            if (!word_real(cols[2], maf))
                MAP_ERROR(path, lineno, 3, "MAF '%s' is not a number", quoted_word(cols[2]).c_str());
            rows.maf.push_back(maf);
        }
        if (w == 4) {
            long flag;
            if (!word_int(cols[3], flag) || (flag != 0 && flag != 1))
                MAP_ERROR(path, lineno, 4, "threshold flag '%s' is not 0 or 1", quoted_word(cols[3]).c_str());
            rows.flag.push_back(static_cast<int>(flag));
        }
    }
}

using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

static FilePtr open_map(const std::string &path)
{
    FILE *fp = std::fopen(path.c_str(), "r");
    if (!fp) {
        std::printf("fail\nError: Cannot open gene-SNP mapfile '%s'.\n", path.c_str());
        kill_KOVRA();
    }
    return FilePtr(fp, std::fclose);
}

void load_mapping(const std::string &path, GeneMap &out)
{
    std::printf("\nGENE-SNP MAPFILE..........");
    long R, tabs;
    count_map_shape(open_map(path).get(), R, tabs);
    if (R == 0) MAP_ERROR(path, 0, 0, "the file has no lines");
    const long W = tabs / R + 1;
    if (W <= 1) {
        std::printf("fail\nError: Need at least two columns in mapping file: first column for geneID, "
                    "second column for SNPID.\n");
        kill_KOVRA();
    }
    MapRows rows;
    read_map_rows(open_map(path).get(), path, rows);

    R = static_cast<long>(rows.gene.size());
    out.NROW = R;
    out.maf_flag = rows.maf.empty();
    out.EXT_THRESH = !rows.flag.empty();
    if (!out.maf_flag) {
        out.maf = DVec(0, R - 1);
        std::copy(rows.maf.begin(), rows.maf.end(), out.maf.get());
    }
    if (out.EXT_THRESH) {
        out.thresh = IVec(0, static_cast<int>(R - 1));
        std::copy(rows.flag.begin(), rows.flag.end(), out.thresh.get());
    }
    out.geneID = std::move(rows.gene);
    out.snpID = std::move(rows.snp);
    StringSort_map(static_cast<int>(R), out.geneID, out.snpID, out.maf_flag ? nullptr : out.maf.get(),
                   out.EXT_THRESH ? out.thresh.get() : nullptr);
    find_genes(out);
    std::printf("successful\n");
}

template <class T> static void permute(std::vector<T> &v, const std::vector<int> &order)
{
    std::vector<T> sorted;
    sorted.reserve(v.size());
    for (int i : order) sorted.push_back(std::move(v[i]));
    v = std::move(sorted);
}

template <class T> static void permute(T *v, const std::vector<int> &order)
{
    std::vector<T> sorted;
    sorted.reserve(order.size());
    for (int i : order) sorted.push_back(v[i]);
    std::copy(sorted.begin(), sorted.end(), v);
}

void StringSort_map(int R, std::vector<std::string> &map_geneID, std::vector<std::string> &map_snpID,
                    double *map_maf, int *map_thresh)
{
    std::vector<int> order(static_cast<size_t>(std::max(R, 0)));
    std::iota(order.begin(), order.end(), 0);
    // std::string compares its characters as unsigned bytes, like strcmp.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return map_geneID[a] < map_geneID[b]; });
    permute(map_geneID, order);
    permute(map_snpID, order);
    if (map_maf) permute(map_maf, order);
    if (map_thresh) permute(map_thresh, order);
}

void find_genes(GeneMap &map)
{
    map.gene_start.assign(1, 0);
    for (long r = 1; r < map.NROW; r++)
        if (map.geneID[r] != map.geneID[r - 1]) map.gene_start.push_back(r);
    map.N_GENE = static_cast<long>(map.gene_start.size());
    map.gene_start.push_back(map.NROW);
}
