// Gene matrix: only the selected rows, carriers in genotype-file order, NA -> -1, MAFs and
// the thresholds of a 4-column map, across genes that revisit rows.
#include <gtest/gtest.h>

#include "input/gene_matrix.h"
#include "input/gene_select.h"
#include "input/input_files.h"
#include "support/capture.h"
#include "support/cli.h"

namespace {

// N = 4 subjects; the row "skip" belongs to no gene.
const char *geno_text = "rs1\t0\t1\tNA\t0\n"
                        "rs2\t1\t0\t0\t0\n"
                        "skip\t0\t0\t0\t1\n"
                        "rs3\t0\t0\t1\tNA\n";
constexpr long N = 4;

// Columns of x, maf and thresh follow the genotype file, not the map. In x, -1 stands for NA;
// thresh holds just the MAFs of rows flagged 1, so it is empty when the map has no flag column.
struct GeneCase {
    const char *gene;
    std::vector<std::string> snps;
    std::vector<std::vector<double>> x;  // [subject][variant]
    std::vector<double> maf, thresh;
};

// An ASSERT that fails here leaves this function alone; run_genes still goes on to the next gene.
void check_gene(const GeneData &g, const GeneCase &c)
{
    const long K = static_cast<long>(c.snps.size());
    ASSERT_EQ(g.N_SNP, K);
    EXPECT_EQ(g.gene_snpID, c.snps);
    ASSERT_EQ(g.c.K, K);
    // The dense matrix is rebuilt from zeros, so a carrier that the sparse columns leave out shows
    // up as 0 against the expected genotype.
    std::vector<std::vector<double>> x(N, std::vector<double>(static_cast<size_t>(K), 0.0));
    for (long j = 0; j < K; j++)
        for (long e = g.c.col[j]; e < g.c.col[j + 1]; e++) {
            EXPECT_NE(g.c.raw[e], 0.0) << c.gene << ": a zero genotype among the carriers";
            x[g.c.idx[e]][j] = g.c.raw[e];
        }
    for (long i = 0; i < N; i++)
        for (long j = 0; j < K; j++) EXPECT_EQ(x[i][j], c.x[i][j]) << c.gene << " subject " << i << " variant " << j;
    for (long j = 0; j < K; j++) EXPECT_EQ(g.maf[j], c.maf[j]) << c.gene << " variant " << j;
    ASSERT_EQ(g.n_thresh, static_cast<int>(c.thresh.size()));
    for (size_t t = 0; t < c.thresh.size(); t++) EXPECT_EQ(g.thresh[t], c.thresh[t]) << c.gene;
}

void run_genes(const char *map_text, const std::vector<GeneCase> &genes)
{
    ScratchDir dir("genematrix");
    dir.write("g.txt", geno_text);
    dir.write("m.txt", map_text);
    GenoData geno;
    GeneMap map;
    auto source = text_genotypes(dir.file("g.txt"), N);
    Captured loaded = capture_run([&] {
        load_genotypes(*source, geno);
        load_mapping(dir.file("m.txt"), map);
    });
    ASSERT_FALSE(loaded.stopped) << loaded.out;
    ASSERT_EQ(map.N_GENE, static_cast<long>(genes.size()));

    VariantIndex index;
    index_map_variants(map, geno, index);
    GeneSelection sel;
    // The selection, like the reader below, is set up once and shared by the genes, so marks or a
    // file position left over from one gene would show in the next.
    init_gene_selection(geno.NROW, map.EXT_THRESH, sel);
    auto reader = source->open_rows();
    ASSERT_TRUE(reader);
    for (long g = 0; g < map.N_GENE; g++) {
        // The missing-rate limit 0.3 keeps rs1 and rs3, which lack 1 of 4 genotypes (0.25); the
        // MAF limit 0.5 drops none of the variants used here.
        ASSERT_GT(select_gene_variants(map, g, geno, index, 0.5, 0.3, sel), 0);
        GeneData gene;
        build_gene_matrix(geno, sel, map.EXT_THRESH, N, *reader, gene);
        check_gene(gene, genes[g]);
        if (!map.EXT_THRESH) {
            EXPECT_EQ(gene.thresh.hi(), gene.N_SNP - 1);  // room for the derived thresholds
        }
    }
}

// G's flagged rows are rs3 (0.01) and rs2 (0.03); in genotype-file order the thresholds are 0.03,
// 0.01, not sorted by value. H needs rs1 after G has already read as far as rs3.
TEST(GeneMatrix, FourColumnMapInRowOrder)
{
    // Map order rs3, rs1, rs2; columns follow the genotype file. Gene H goes back to earlier rows.
    run_genes("G\trs3\t0.01\t1\nG\trs1\t0.02\t0\nG\trs2\t0.03\t1\nH\trs3\t0.04\t0\nH\trs1\t0.05\t0\n",
              {{"G",
                {"rs1", "rs2", "rs3"},
                {{0, 1, 0}, {1, 0, 0}, {-1, 0, 1}, {0, 0, -1}},
                {0.02, 0.03, 0.01},
                {0.03, 0.01}},
               {"H", {"rs1", "rs3"}, {{0, 0}, {1, 0}, {-1, 1}, {0, -1}}, {0.05, 0.04}, {}}});
}

TEST(GeneMatrix, TwoColumnMapUsesSampleMaf)
{
    // The sample MAF leaves missing subjects out: rs1 has one allele among 3 typed subjects, 1/6,
    // and rs2 one among 4, 1/8.
    run_genes("G\trs2\nG\trs1\n", {{"G", {"rs1", "rs2"}, {{0, 1}, {1, 0}, {-1, 0}, {0, 0}}, {1.0 / 6, 0.125}, {}}});
}

} // namespace
