/*
 * Produces a complete simulated data set from one SimConfig. The configuration is checked first,
 * then variants, genes, effects and mapping rows are laid out in memory, and only then are the
 * data files written. The genotype step comes before the phenotype step because both share the
 * per-subject score array, and the mapping and weight files are written from the same rows. A
 * summary on standard output closes the run.
 */
#include "simulate.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "design.h"
#include "numeric/error.h"
#include "write_formats.h"
#include "writers.h"

namespace {
// One stream per part of the data set, so options of one part leave the others unchanged.
enum Stream : uint64_t { VARIANTS, GENES, EFFECTS, GENOTYPES, PHENOTYPES, MAPPING, WEIGHTS };
} // namespace

// The range text completes the sentence 'must be ...', so it has to be worded to fit and kept
// equal to the condition beside it.
static void require(bool ok, const char *opt, const char *range)
{
    if (ok) return;
    kill_KOVRAf("Error: Option '%s' must be %s.\n", opt, range);
}

// All limits in one place; the option reader only converts words.
static void check_config(const SimConfig &c)
{
    require(c.N >= 2 && c.N <= 100000000, "-N", "from 2 to 100000000");
    require(c.M >= 1 && c.M <= 1000000000, "-M", "from 1 to 1000000000");
    require(c.G >= 1 && c.G <= 100000000, "-G", "from 1 to 100000000");
    require(c.max_genes >= 1 && c.max_genes <= 10, "-overlap", "from 1 to 10");
    require(c.covariates >= 0 && c.covariates <= 5, "-cov", "from 0 to 5");
    require(c.cases > 0 && c.cases < 1, "-cases", "above 0 and below 1");
    require(c.missing >= 0 && c.missing <= 0.5, "-missing", "from 0 to 0.5");
    require(c.common >= 0 && c.common <= 1, "-common", "from 0 to 1");
    require(c.mono >= 0 && c.mono <= 1, "-mono", "from 0 to 1");
    // Monomorphic and common variants are drawn from one pool without overlap, so shares of 0.7
    // and 0.4 could not both be met.
    require(c.common + c.mono <= 1, "-common", "at most 1 minus the -mono share");
    // No upper limit is needed: design_effects takes at most G genes.
    require(c.causal >= 0, "-causal", "at least 0");
    require(c.effect >= -100 && c.effect <= 100, "-effect", "from -100 to 100");
    require(c.map_columns >= 2 && c.map_columns <= 4, "-mapcols", "2, 3 or 4");
    require(c.absent >= 0 && c.absent <= 1, "-absent", "from 0 to 1");
    require(c.lowfreq >= 0 && c.lowfreq <= 1, "-lowfreq", "from 0 to 1");
    // The low-frequency share counts only with the biobank spectrum, so a sequencing run ignores
    // its sum with the others.
    require(!c.biobank || c.common + c.mono + c.lowfreq <= 1, "-lowfreq",
            "at most 1 minus the -common and -mono shares");
    // Without the text file, at least one other format must receive the genotypes.
    if (!c.text && c.vcf_name.empty() && c.bfile_name.empty()) {
        kill_KOVRAf("Error: Option '-notext' needs -vcf or -bfile.\n");
    }
    require(c.weights >= 0 && c.weights <= 101, "-nweight", "from 0 to 101");
    // design_genes reserves one free slot for every gene still to come, which works only if there
    // are at least G slots: 10 variants with 3 genes each hold at most 30 genes. The limits on M
    // and max_genes are checked before this product is formed.
    if (c.G > c.M * c.max_genes) {
        kill_KOVRAf("Error: %ld genes do not fit on %ld variants with at most %d genes per variant.\n", c.G, c.M,
                    c.max_genes);
    }
}

static std::string in_folder(const SimConfig &cfg, const std::string &name)
{
    // An absolute name replaces the folder instead of being appended to it, as path's / operator
    // defines.
    return (std::filesystem::path(cfg.out_dir) / name).string();
}

void run_simulate(const SimConfig &cfg)
{
    check_config(cfg);
    std::error_code ec;
    // An existing folder is not an error here, and passing ec reports failures without an
    // exception.
    std::filesystem::create_directories(cfg.out_dir, ec);
    if (ec) {
        kill_KOVRAf("Error: Cannot create folder '%s'.\n", cfg.out_dir.c_str());
    }

    VariantDesign v;
    GeneDesign g;
    std::vector<MapRow> rows;
    // The stream number is the enumerator's position, so a new entry placed ahead of others would
    // shift them and change the files that a given seed produces.
    SimRandom variant_rng(cfg.seed, VARIANTS), gene_rng(cfg.seed, GENES);
    SimRandom effect_rng(cfg.seed, EFFECTS), map_rng(cfg.seed, MAPPING);
    design_variants(cfg, variant_rng, v);
    design_genes(cfg, gene_rng, g);
    // Needs the kinds from design_variants and the gene lists from design_genes, and fills in
    // v.beta, so it must run after both and before the genotypes are written.
    design_effects(cfg, effect_rng, v, g);
    design_map_rows(cfg, map_rng, v, g, rows);

    std::vector<double> score(cfg.N, 0.0);
    SimRandom geno_rng(cfg.seed, GENOTYPES);
    std::unique_ptr<TextOut> geno;
    // Stays null with -notext, so write_genotypes gets a null pointer and the close below is
    // skipped.
    if (cfg.text) geno = std::make_unique<TextOut>(in_folder(cfg, cfg.geno_name));
    std::vector<std::unique_ptr<GenotypeFormat>> formats;
    if (!cfg.vcf_name.empty()) formats.push_back(vcf_format(in_folder(cfg, cfg.vcf_name), cfg.N, cfg.dosage));
    if (!cfg.bfile_name.empty()) formats.push_back(plink_format(in_folder(cfg, cfg.bfile_name), cfg.N));
    // One pass serves the text file and the other formats, so they share the same draws from
    // geno_rng.
    write_genotypes(cfg, v, geno_rng, geno.get(), formats, score.data());
    if (geno) geno->close();
    for (auto &f : formats) f->close();

    SimRandom pheno_rng(cfg.seed, PHENOTYPES);
    TextOut pheno(in_folder(cfg, cfg.pheno_name));
    long cases = write_phenotypes(cfg, score.data(), pheno_rng, pheno);
    pheno.close();

    TextOut map(in_folder(cfg, cfg.map_name));
    write_mapping(cfg, rows, map);
    map.close();

    // Opened only when weights are wanted, so a run without them leaves an existing weight file
    // untouched.
    if (cfg.weights > 0) {
        SimRandom weight_rng(cfg.seed, WEIGHTS);
        TextOut wfile(in_folder(cfg, cfg.weight_name));
        write_weights(cfg, rows, weight_rng, wfile);
        wfile.close();
    }

    long count[3] = {0, 0, 0};
    // The index follows the order of VariantKind: 0 rare, 1 common, 2 monomorphic. Reordering that
    // enum would mislabel the counts printed below.
    for (VariantKind k : v.kind) count[static_cast<int>(k)]++;
    std::printf("kovra-simulate: seed %llu, files in '%s'\n",
                static_cast<unsigned long long>(cfg.seed), cfg.out_dir.c_str());
    std::printf("  %s: %ld subjects, ", cfg.pheno_name.c_str(), cfg.N);
    if (cfg.binary) std::printf("binary trait with %ld cases", cases);
    else std::printf("quantitative trait");
    std::printf(", %d covariates\n", cfg.covariates);
    std::printf("  %s: %ld variants (%ld rare, %ld common, %ld monomorphic)%s\n",
                cfg.text ? cfg.geno_name.c_str() : "genotypes", cfg.M, count[0], count[1], count[2],
                cfg.dosage ? ", dosages" : "");
    if (!cfg.vcf_name.empty()) std::printf("  %s: the genotypes as %s\n", cfg.vcf_name.c_str(), "VCF/BCF, indexed");
    if (!cfg.bfile_name.empty()) std::printf("  %s.bed/.bim/.fam: the genotypes as PLINK files\n", cfg.bfile_name.c_str());
    std::printf("  %s: %ld genes, %zu rows, %d columns\n", cfg.map_name.c_str(), cfg.G,
                rows.size(), cfg.map_columns);
    if (cfg.weights > 0)
        std::printf("  %s: %zu lines of %d weights\n", cfg.weight_name.c_str(), rows.size(),
                    cfg.weights);
    // Genes are numbered from 1 in the output, so index 0 appears as GENE1; with no causal genes
    // the label stands alone.
    std::printf("  genes with effects:");
    for (long k = 0; k < cfg.G; k++)
        if (g.causal[k]) std::printf(" GENE%ld", k + 1);
    std::printf("\n");
}
