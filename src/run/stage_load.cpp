#include <cstdio>

#include "data_summary.h"
#include "input/gene_map.h"
#include "input/genotype.h"
#include "input/phenotype.h"
#include "input/weight_file.h"
#include "stages.h"

void load_stage(RunConfig &cfg, RunData &data)
{
    load_phenotype(cfg.phenotype, data.pheno);
    load_genotype(cfg.genotype, data.pheno.NROW, data.geno);
    long n_gene = -1; // negative: the mapping file was not read
    if (cfg.DORARE) {
        load_mapping(cfg.mapfile, data.map);
        n_gene = data.map.N_GENE;
        if (cfg.mwf) open_weight_file(cfg.wfile, data.weights);
    }
    std::fputs(format_data_summary(n_gene, data.geno.NROW, data.pheno.NROW, data.pheno.NCOL).c_str(), stdout);
}
