/*
 * Parses the tab-separated mapping file into parallel columns, one entry per line, then reorders
 * them so that the rows of a gene are adjacent. Lines are first checked and collected in growing
 * vectors, because the row count is known only at the end; the columns then move or copy into the
 * GeneMap. One permutation, computed from the gene names, is applied to every column present,
 * which keeps row r of each describing the same line. Finding the gene boundaries comes last, as
 * it only compares neighbouring rows.
 */
#include "gene_map.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "input/text_input.h"

static constexpr size_t max_name = 255;  // the longest name the input formats allow

// The rows in file order, before sorting.
struct MapRows {
    // Since all lines have equal width, maf and flag are each either empty or as long as gene, and
    // read_map takes emptiness to mean the column is absent.
    std::vector<std::string> gene, snp;
    std::vector<double> maf;
    std::vector<int> flag;
};

// One line: gene, variant, and with 3 or 4 columns the MAF and the threshold flag.
static void read_map_line(const InputFile &file, long at, const std::vector<std::string_view> &fields, MapRows &rows)
{
    for (long k = 0; k < 2; k++)
        if (fields[k].size() > max_name)
            input_error(file, at, k + 1, "%s name longer than %zu characters", k == 0 ? "gene" : "variant", max_name);
    rows.gene.emplace_back(fields[0]);
    rows.snp.emplace_back(fields[1]);
    if (fields.size() >= 3) rows.maf.push_back(field_real(file, at, 3, fields[2]));
    if (fields.size() == 4) {
        if (fields[3] != "0" && fields[3] != "1")
            input_error(file, at, 4, "threshold flag '%s' is not 0 or 1", shown_word(fields[3]).c_str());
        rows.flag.push_back(fields[3] == "1");
    }
}

// Every line has the columns of the first: 2 (gene, variant), 3 (+ MAF) or 4 (+ flag).
static void read_map_rows(const InputFile &file, LineReader &in, MapRows &rows)
{
    std::vector<std::string_view> fields;
    std::string_view line;
    // Zero means no line has been accepted yet; an accepted width is 2 to 4.
    size_t width = 0;
    while (in.next(line)) {
        const long at = in.line_no();
        if (in.blank_before()) input_error(file, in.blank_before(), 0, "empty line before more data");
        split_tabs(line, fields);
        check_trailing_tab(file, at, fields);
        if (width == 0) {
            if (fields.size() < 2) {
                kill_KOVRAf("fail\nError: Need at least two columns in mapping file: first column for geneID, "
                            "second column for SNPID.\n");
            }
            if (fields.size() > 4) input_error(file, at, 0, "expected at most 4 fields, found %zu", fields.size());
            width = fields.size();
        } else if (fields.size() != width) {
            input_error(file, at, 0, "expected %zu fields, found %zu", width, fields.size());
        }
        check_words(file, at, fields);
        read_map_line(file, at, fields, rows);
    }
    if (rows.gene.empty()) input_error(file, 0, 0, "is empty");
}

static void read_map(const std::string &path, GeneMap &out)
{
    InputFile file{"mapping", path};
    LineReader in(file);
    open_or_fail(in, "fail\nError: Cannot open gene-SNP mapfile '%s'.\n");
    MapRows rows;
    read_map_rows(file, in, rows);

    const long R = static_cast<long>(rows.gene.size());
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
    // The names are moved rather than copied, so R had to be taken from rows.gene before this.
    out.geneID = std::move(rows.gene);
    out.snpID = std::move(rows.snp);
    StringSort_map(static_cast<int>(R), out.geneID, out.snpID, out.maf_flag ? nullptr : out.maf.get(),
                   out.EXT_THRESH ? out.thresh.get() : nullptr);
    find_genes(out);
}

void read_mapping(const std::string &path, GeneMap &out)
{
    read_map(path, out);
}

template <class T> static void permute(std::vector<T> &v, const std::vector<int> &order)
{
    std::vector<T> sorted;
    sorted.reserve(v.size());
    // Moving out of v[i] relies on order holding each index exactly once.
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
    // order[i] ends up as the old row that lands at place i: genes B, A, B give 1, 0, 2.
    std::iota(order.begin(), order.end(), 0);
    // std::string compares its characters as unsigned bytes, like strcmp.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return map_geneID[a] < map_geneID[b]; });
    // The comparison above reads map_geneID, so the order must be complete before the names move.
    permute(map_geneID, order);
    permute(map_snpID, order);
    if (map_maf) permute(map_maf, order);
    if (map_thresh) permute(map_thresh, order);
}

void find_genes(GeneMap &map)
{
    // For sorted names A, A, B the starts are 0 and 2, N_GENE is 2, and the closing 3 lets the
    // last gene's rows end at gene_start[g + 1] like the others.
    map.gene_start.assign(1, 0);
    for (long r = 1; r < map.NROW; r++)
        if (map.geneID[r] != map.geneID[r - 1]) map.gene_start.push_back(r);
    map.N_GENE = static_cast<long>(map.gene_start.size());
    map.gene_start.push_back(map.NROW);
}
