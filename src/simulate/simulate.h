// kovra-simulate: writes a phenotype, genotype, mapping and optional weight file from a seed.
#pragma once

#include <cstdint>
#include <string>

struct SimConfig {
    std::string out_dir = ".";
    std::string pheno_name = "pheno.txt";
    std::string geno_name = "geno.txt";
    std::string map_name = "mapping.txt";
    std::string weight_name = "wfile.txt";
    std::string vcf_name;    // also write the genotypes as VCF.gz (or BCF for a .bcf name)
    std::string bfile_name;  // also write them as PLINK .bed/.bim/.fam with this prefix
    uint64_t seed = 1;
    long N = 1000;           // subjects
    long M = 2000;           // variants
    long G = 100;            // genes of 1 to 60 variants
    int max_genes = 3;       // genes a variant may belong to
    bool binary = true;      // binary trait, else quantitative
    int covariates = 2;      // 0 .. 5
    double cases = 0.5;      // share of subjects with trait 1 (binary trait)
    double missing = 0.01;   // mean share of "NA" genotypes
    bool dosage = false;     // carriers get real dosages in [0, 2]
    double common = 0.15;    // share of variants with MAF above 0.05
    double mono = 0.02;      // share of monomorphic variants
    bool biobank = false;    // rare MAFs log-uniform from 0.5/N to 0.01, a lowfreq share above
    double lowfreq = 0.08;   // share of variants with MAF in (0.01, 0.05] (biobank spectrum)
    bool text = true;        // write the text genotype file (off: -vcf or -bfile only)
    long causal = 5;         // genes with rare variants that act on the trait
    double effect = 1.5;     // per-allele effect of a causal variant, in trait SD units
    int map_columns = 2;     // 2, 3 or 4
    double absent = 0.0;     // share of mapping rows followed by a variant absent from geno
    int weights = 0;         // weights per weight-file line, 0 = no weight file
};

// Reads the command line into cfg. Returns false after printing the usage for -help;
// bad words print one message and stop through kill_KOVRA.
bool parse_sim_options(int argc, const char *const *argv, SimConfig &cfg);

// Writes the files of cfg and a short summary on standard output. Bad settings and files
// that cannot be written print one message and stop through kill_KOVRA.
void run_simulate(const SimConfig &cfg);

// The usage text of -help.
const char *sim_usage();
