#include <cstdio>

#include "gene_burden.h"
#include "gene_output.h"
#include "input/gene_matrix.h"
#include "input/gene_select.h"
#include "input/weight_file.h"
#include "kill.h"
#include "stages.h"
#include "warnings.h"

// The gene's customized weights. A weighted gene whose selected variant has no weight line
// would leave that variant's weights unset, so its customized-weight test is skipped.
static void read_weights(const RunConfig &cfg, WeightIndex &weights, GeneData &gene)
{
    if (!weights.in) open_weight_file(cfg.wfile, weights);
    long missing;
    gene.n_weight = read_gene_weights(weights, gene.geneID, gene.gene_snpID, gene.wt, missing);
    if (missing >= 0) {
        warn("GENE %s Warning: No weight for variant %s in the weight file, so the customized weight test is not "
             "conducted.\n",
             gene.geneID.c_str(), gene.gene_snpID[missing].c_str());
        gene.n_weight = 0;
        gene.wt.reset();
    }
}

void gene_stage(const RunConfig &cfg, RunData &data)
{
    const GeneMap &map = data.map;
    const GenoData &geno = data.geno;
    const long N = data.pheno.NROW;

    VariantIndex index;
    index_map_variants(map, geno, index);
    GeneSelection sel;
    init_gene_selection(geno.NROW, map.EXT_THRESH, sel);
    // Opened at the first gene with selected variants, and kept open for the rest.
    GenoRowReader reader;
    bool reader_open = false;
    WeightIndex &weights = data.weights;  // opened by the loading stage

    create_gene_files(cfg);
    BurdenWork burden;
    init_burden_work(cfg, N, data.pheno.NCOL, burden);

    for (long k = 0; k < map.N_GENE; k++) {
        GeneData gene;  // the per-gene arrays are released at the end of each pass
        gene.geneID = map.geneID[map.gene_start[k]];
        if (select_gene_variants(map, k, geno, index, cfg.MAF_UB, cfg.NA_UB, sel) == 0) continue;
        if (!reader_open) {
            if (!reader.open(cfg.genotype, geno, N)) {
                std::printf("GENE %s Error: Cannot open genotype file '%s'.\n", gene.geneID.c_str(),
                            cfg.genotype.c_str());
                kill_KOVRA();
            }
            reader_open = true;
        }
        build_gene_matrix(geno, sel, map.EXT_THRESH, N, reader, gene);
        if (cfg.mwf) read_weights(cfg, weights, gene);

        GeneResult res;
        res.geneID = gene.geneID;
        if (!burden_gene_tests(cfg, data, gene, burden, res)) continue;

        // ---- The gene's other tests run here, in this order: SKAT, VT (thresholds of a
        // 4-column map in gene.thresh / gene.n_thresh), customized weights (gene.n_weight > 0),
        // resampling (scores and observed statistics in `burden`). Each fills its fields of
        // res; k is the gene's index in the sorted gene order. ----

        append_gene_row(cfg, res);
    }
}
