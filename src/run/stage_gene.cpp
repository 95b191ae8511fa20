#include <cstdio>

#include "gene_burden.h"
#include "gene_output.h"
#include "gene_report.h"
#include "gene_tests.h"
#include "input/gene_matrix.h"
#include "input/gene_select.h"
#include "input/weight_file.h"
#include "input_files.h"
#include "kill.h"
#include "progress.h"
#include "resampling.h"
#include "stages.h"

// The gene's customized weights. A weighted gene whose selected variant has no weight line
// would leave that variant's weights unset, so its customized-weight test is skipped.
static void read_weights(const RunConfig &cfg, WeightIndex &weights, GeneData &gene, GeneReport &rep)
{
    if (!weights.in) open_weight_file(cfg.wfile, weights);
    long missing;
    gene.n_weight = read_gene_weights(weights, gene.geneID, gene.gene_snpID, gene.wt, missing);
    if (missing >= 0) {
        rep.warn("GENE %s Warning: No weight for variant %s in the weight file, so the customized weight test is "
                 "not conducted.\n",
                 gene.geneID.c_str(), gene.gene_snpID[missing].c_str());
        gene.n_weight = 0;
        gene.wt.reset();
    }
}

// The tests of one gene with selected variants, in their fixed order. False when the gene
// cannot be tested (it then gets no row).
static bool test_gene(const RunConfig &cfg, const RunData &data, ResampleRun &resampling, GeneData &gene,
                      BurdenWork &burden, GeneReport &rep, GeneResult &res)
{
    if (!burden_gene_tests(cfg, data, gene, burden, rep, res)) return false;
    skat_step(cfg, data, gene, rep, res);
    VtKeep vt;
    vt_step(cfg, data, gene, rep, res, vt);
    multi_step(cfg, data, gene, rep, res);
    if (cfg.PERM_FLAG) gene_resampling(cfg, data, resampling, gene, burden, vt, rep, res);
    return true;
}

void gene_stage(const RunConfig &cfg, RunData &data, ResampleRun &resampling)
{
    const GeneMap &map = data.map;
    const GenoData &geno = data.geno;
    const long N = data.pheno.NROW;

    VariantIndex index;
    index_map_variants(map, geno, index);
    GeneSelection sel;
    init_gene_selection(geno.NROW, map.EXT_THRESH, sel);
    // Opened at the first gene with selected variants, and kept open for the rest.
    std::unique_ptr<GenoRows> reader;
    WeightIndex &weights = data.weights;  // opened by the loading stage

    create_gene_files(cfg);
    BurdenWork burden;
    init_burden_work(cfg, N, data.pheno.NCOL, burden);

    Progress progress("Gene tests", map.N_GENE, "genes", cfg.progress);
    for (long k = 0; k < map.N_GENE; k++) {
        progress.step(k);
        GeneData gene;  // the per-gene arrays are released at the end of each pass
        gene.geneID = map.geneID[map.gene_start[k]];
        if (select_gene_variants(map, k, geno, index, cfg.MAF_UB, cfg.NA_UB, sel) == 0) continue;
        if (!reader) {
            if (!(reader = data.source->open_rows())) {
                std::printf("GENE %s Error: Cannot open genotype file '%s'.\n", gene.geneID.c_str(),
                            genotype_path(cfg).c_str());
                kill_KOVRA();
            }
        }
        stop_on_fault(build_gene_matrix(geno, sel, map.EXT_THRESH, N, *reader, gene));

        GeneReport rep;
        GeneResult res;
        res.geneID = gene.geneID;
        bool tested;
        try {
            if (cfg.mwf) read_weights(cfg, weights, gene, rep);
            tested = test_gene(cfg, data, resampling, gene, burden, rep, res);
        } catch (const FatalExit &) {
            rep.flush();  // what the gene printed before the stop comes first
            throw;
        }
        if (tested) rep.append(cfg.output, gene_row(cfg, res), OUTPUT_CANNOT);
        data.summary.gene(cfg, tested ? &res : nullptr);
        rep.flush();
    }
}
