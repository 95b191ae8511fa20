// Selection of a gene's variants for each map form: filters, MAF source, thresholds, order.
#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <cmath>

#include "input/gene_select.h"
#include "support/case_name.h"

namespace {

// Genotype rows: name, sample MAF, missing rate, monomorphic.
struct GenoRow {
    const char *name;
    double maf, naRate;
    int singular;
};

const GenoRow geno_rows[] = {
    {"ok1", 0.02, 0.0, 0},      // 0
    {"ok2", 0.03, 0.0, 0},      // 1
    {"ok3", 0.04, 0.0, 0},      // 2
    {"lowcall", 0.02, 0.5, 0},  // 3: missing rate above NA_UB
    {"mono", 0.01, 0.0, 1},     // 4: monomorphic
    {"zero", 0.0, 0.0, 1},      // 5: sample MAF 0 (monomorphic too)
    {"common", 0.2, 0.0, 0},    // 6: sample MAF above MAF_UB
    {"dup", 0.02, 0.5, 0},      // 7: a name twice; this row fails the call rate
    {"dup", 0.03, 0.0, 0},      // 8: ... the later row passes
    {"allna", NAN, 1.0, 0},     // 9: no genotype at all
};
constexpr double MAF_UB = 0.05, NA_UB = 0.1;

GenoData make_geno()
{
    GenoData g;
    const long M = sizeof geno_rows / sizeof geno_rows[0];
    g.NROW = M;
    g.maf = DVec(0, M - 1), g.naRate = DVec(0, M - 1), g.singular = IVec(0, static_cast<int>(M - 1));
    for (long r = 0; r < M; r++) {
        g.snpID.push_back(geno_rows[r].name);
        g.maf[r] = geno_rows[r].maf, g.naRate[r] = geno_rows[r].naRate, g.singular[r] = geno_rows[r].singular;
    }
    return g;
}

// One gene "G" (or several) in sorted map order; maf < 0 leaves out the MAF column.
struct MapRow {
    const char *gene, *snp;
    double maf;
    int flag;
};

GeneMap make_map(const std::vector<MapRow> &rows, int W)
{
    GeneMap m;
    const long R = static_cast<long>(rows.size());
    m.NROW = R;
    m.maf_flag = W == 2, m.EXT_THRESH = W == 4;
    if (W >= 3) m.maf = DVec(0, R - 1);
    if (W == 4) m.thresh = IVec(0, static_cast<int>(R - 1));
    for (long r = 0; r < R; r++) {
        m.geneID.push_back(rows[r].gene), m.snpID.push_back(rows[r].snp);
        if (W >= 3) m.maf[r] = rows[r].maf;
        if (W == 4) m.thresh[r] = rows[r].flag;
    }
    find_genes(m);
    return m;
}

struct SelectCase {
    const char *name;
    int W;
    std::vector<MapRow> rows;
    std::vector<long> selected;     // genotype rows, ascending
    std::vector<double> mafs;       // genek_index of those rows
    std::vector<int> flags;         // thresh_index of those rows (4 columns)
    int n_thresh;
};
// The case name in test listings, in place of the bytes of the case.
void PrintTo(const SelectCase &c, std::ostream *os) { *os << c.name; }

const SelectCase select_cases[] = {
    // Two columns: sample MAF in [1e-10, MAF_UB], polymorphic, call rate; names in any order.
    {"two_columns_filters",
     2,
     {{"G", "common", 0, 0}, {"G", "ok3", 0, 0}, {"G", "lowcall", 0, 0}, {"G", "mono", 0, 0},
      {"G", "zero", 0, 0}, {"G", "absent", 0, 0}, {"G", "ok1", 0, 0}, {"G", "allna", 0, 0}},
     {0, 2},
     {0.02, 0.04},
     {},
     0},
    // Three columns: the map MAF decides the range and is the variant's MAF.
    {"three_columns_map_maf",
     3,
     {{"G", "common", 0.01, 0}, {"G", "ok1", 0.2, 0}, {"G", "mono", 0.01, 0}, {"G", "zero", 0.01, 0},
      {"G", "lowcall", 0.01, 0}, {"G", "ok2", 0.0, 0}, {"G", "ok3", 0.05, 0}},
     {2, 6},
     {0.05, 0.01},
     {},
     0},
    // Four columns: no test of the sample MAF or of monomorphism.
    {"four_columns_thresholds",
     4,
     {{"G", "zero", 0.01, 1}, {"G", "mono", 0.02, 0}, {"G", "lowcall", 0.01, 1}, {"G", "ok1", 0.06, 1},
      {"G", "ok2", 0.03, 1}},
     {1, 4, 5},
     {0.03, 0.02, 0.01},
     {1, 0, 1},
     2},
    // A name twice in the genotype file: the first row that passes is taken.
    {"first_passing_row", 2, {{"G", "dup", 0, 0}}, {8}, {0.03}, {}, 0},
    // A variant twice in the gene: the MAF of the last accepted map row.
    {"duplicate_last_accepted", 3, {{"G", "ok1", 0.01, 0}, {"G", "ok1", 0.02, 0}, {"G", "ok1", 0.3, 0}}, {0}, {0.02}, {}, 0},
    // With 4 columns the flags are those of the last accepted row, and the count follows them.
    {"duplicate_flag_cleared", 4, {{"G", "ok1", 0.01, 1}, {"G", "ok1", 0.02, 0}}, {0}, {0.02}, {0}, 0},
    {"duplicate_flag_set_twice", 4, {{"G", "ok1", 0.01, 1}, {"G", "ok1", 0.02, 1}}, {0}, {0.02}, {1}, 1},
    {"nothing_found", 2, {{"G", "absent", 0, 0}, {"G", "common", 0, 0}}, {}, {}, {}, 0},
};

class Select : public testing::TestWithParam<SelectCase> {};

TEST_P(Select, MarksTheGenesRows)
{
    const SelectCase &c = GetParam();
    GenoData geno = make_geno();
    GeneMap map = make_map(c.rows, c.W);
    VariantIndex index;
    index_map_variants(map, geno, index);
    GeneSelection sel;
    init_gene_selection(geno.NROW, map.EXT_THRESH, sel);

    const long K = select_gene_variants(map, 0, geno, index, MAF_UB, NA_UB, sel);
    ASSERT_EQ(K, static_cast<long>(c.selected.size()));
    EXPECT_EQ(sel.rows, c.selected);
    for (long r = 0, j = 0; r < geno.NROW; r++) {
        const bool in = j < K && c.selected[j] == r;
        EXPECT_EQ(sel.genek_index[r], in ? c.mafs[j] : 0.0) << "row " << r;
        if (c.W == 4) {
            EXPECT_EQ(sel.thresh_index[r], in ? c.flags[j] : 0) << "row " << r;
        }
        j += in;
    }
    EXPECT_EQ(sel.n_thresh, c.n_thresh);
}

INSTANTIATE_TEST_SUITE_P(Forms, Select, testing::ValuesIn(select_cases), CaseName());

// Successive genes: each sees marks as if all were cleared, and the map rows are walked gene by gene.
TEST(Select, NextGeneStartsFromCleanMarks)
{
    GenoData geno = make_geno();
    GeneMap map = make_map({{"A", "ok1", 0.01, 1}, {"A", "zero", 0.02, 1}, {"B", "ok2", 0.03, 0}, {"C", "ok1", 0.04, 0}}, 4);
    ASSERT_EQ(map.N_GENE, 3);
    VariantIndex index;
    index_map_variants(map, geno, index);
    GeneSelection sel;
    init_gene_selection(geno.NROW, 1, sel);

    const std::vector<std::vector<long>> expected_rows = {{0, 5}, {1}, {0}};
    const std::vector<int> expected_thresh = {2, 0, 0};
    for (long g = 0; g < map.N_GENE; g++) {
        EXPECT_EQ(select_gene_variants(map, g, geno, index, MAF_UB, NA_UB, sel), static_cast<long>(expected_rows[g].size()));
        EXPECT_EQ(sel.rows, expected_rows[g]);
        EXPECT_EQ(sel.n_thresh, expected_thresh[g]);
        for (long r = 0; r < geno.NROW; r++) {
            const bool in = std::find(sel.rows.begin(), sel.rows.end(), r) != sel.rows.end();
            EXPECT_EQ(sel.genek_index[r] != 0.0, in) << "gene " << g << " row " << r;
            EXPECT_EQ(sel.thresh_index[r], in && g == 0 ? 1 : 0) << "gene " << g << " row " << r;
        }
    }
    EXPECT_EQ(sel.genek_index[0], 0.04);
}

} // namespace
