/*
 * Loads the phenotype, genotypes and, for rare-variant runs, the mapping, then prints a summary of
 * their sizes. The phenotype comes first because its sample IDs or row count are needed to build
 * the genotype source. When the null model can already be fitted, common variants are scored as
 * their rows pass by, and the results are left in data for the single-variant stage.
 */
#include <cstdio>
#include <optional>

#include "output/data_summary.h"
#include "input/input_files.h"
#include "numeric/error.h"
#include "single/common_variant.h"
#include "stages.h"

// Tests the formats in the same order as genotype_source, so messages name the file actually read.
std::string genotype_path(const RunConfig &cfg)
{
    if (!cfg.vcf.empty()) return cfg.vcf;
    if (!cfg.bfile.empty()) return cfg.bfile + ".bed";
    return cfg.genotype;
}

static std::unique_ptr<GenoSource> genotype_source(const RunConfig &cfg, const PhenoData &pheno)
{
    if (!cfg.vcf.empty()) return vcf_genotypes(cfg.vcf, cfg.vcf_field == "DS", pheno.ID, cfg.threads);
    if (!cfg.bfile.empty()) return plink_genotypes(cfg.bfile, pheno.ID, cfg.threads);
    return text_genotypes(cfg.genotype, pheno.NROW, cfg.threads);
}

void load_stage(RunConfig &cfg, RunData &data)
{
    load_phenotype(cfg.phenotype, data.pheno);
    if (cfg.spa && !data.pheno.BINARY_Y)
        kill_KOVRAf("\nError: -spa needs a binary trait; the trait of '%s' is quantitative.\n", cfg.phenotype.c_str());
    data.source = genotype_source(cfg, data.pheno);
    // The null model needs only the phenotype file, so the common variants can be scored
    // while the loading pass holds their rows, and no row is read twice.
    std::optional<CommonScores> scores;
    // If the early fit returns false, common_scores is not set here and the single-variant stage
    // reads the rows itself.
    if (scores_in_loading_pass(cfg) && fit_null_model_early(cfg, data)) {
        scores.emplace(cfg, data.pheno, data.null);
        data.source->pass_rows_to(&*scores);
    }
    load_genotypes(*data.source, data.geno, genotype_path(cfg), cfg.progress);
    if (scores) {
        // The source outlives this function but the scorer does not, so its pointer is withdrawn
        // here.
        data.source->pass_rows_to(nullptr);
        data.common_scores = scores->results();
    }
    long n_gene = -1; // negative: the mapping file was not read
    if (cfg.DORARE) {
        load_mapping(cfg.mapfile, data.map);
        n_gene = data.map.N_GENE;
        if (cfg.mwf) open_weight_file(cfg.wfile, data.weights);
    }
    std::fputs(format_data_summary(n_gene, data.geno.NROW, data.pheno.NROW, data.pheno.NCOL,
                                   data.geno.samples_left_out)
                   .c_str(),
               stdout);
}
