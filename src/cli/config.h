// Run configuration: defaults, the command line, and the trait-dependent defaults.
#pragma once

#include <cstdint>
#include <string>

#include "nullmodel/genetic_model.h"
#include "part/chunk.h"

struct RunConfig {
    std::string genotype = "geno.txt";
    std::string phenotype = "pheno.txt";
    std::string mapfile = "mapping.txt";
    std::string wfile = "wfile.txt";
    std::string output = "rare.out";
    std::string output_com = "com.out";
    std::string vtlog = "vt.log";
    std::string skatlog = "skat.log";
    std::string multilog = "multi.log";
    std::string msglog = "msg.log";
    std::string vcf;        // VCF, bgzipped VCF or BCF genotypes instead of the text file
    std::string vcf_field;  // "GT" (the default when empty) or "DS"
    std::string bfile;      // PLINK .bed/.bim/.fam prefix instead of the text file
    std::string out_prefix; // -out: put before the default name of every output not named
    int summary = 0;        // -summary: the closing summary even when standard error is not a terminal
    int progress = 0;       // -progress: show progress on standard error even when it is not a terminal
    int threads = 1;        // worker threads; results never depend on it
    double memory_mb = 0;   // -memory: the budget of gene batches and resampling blocks (0: the default)
    int omnibus = 0;        // -omnibus: SKAT-O, ACAT-V and the combined p-value of each gene
    int effects = 0;        // -effects: score-based effect sizes beside the score tests
    int mthreads = 0;       // -threads was given; otherwise the options take the cores available
    int lattice = 0;        // -lattice: VT and maximum-test p-values of any number of statistics
    Chunk chunk;            // -chunk K/N: the part of the variants and genes this run analyses
    int mchunk = 0;         // -chunk was given: the run leaves a part manifest (1/1 too)
    int spa = 0;            // -spa: saddlepoint p-values for the score tests of a binary trait

    double MAF_UB = 0.05;  // a variant is rare when its MAF is at most this
    double MAF_C = 0.05;   // a variant is tested singly when its MAF is above this
    double NA_UB = 1.0;    // largest missing rate a variant may have
    int32_t MAC_LB = 1;    // settled by trait type unless given (5 binary, 1 quantitative)
    double DELTA = 1.0;    // EREC delta; settled by trait type unless given
    int PERM_FLAG = 0;     // resampling p-values beside the asymptotic ones (-resample)
    int32_t MORE = -1;     // maximum resamples asked for; -1 when none was given
    int DORARE = 1;        // the gene-level tests run (-noRare clears it)
    int DOCOM = 0;         // the single-variant tests of common variants run (-com)
    int ask_dominant = 0;  // -dominant given
    int ask_recessive = 0; // -recessive given
    // Set once after the option checks from ask_dominant and ask_recessive; N_FIX follows from it.
    GeneticModel MODEL = MODEL_ADDITIVE;
    int N_FIX = 3;         // burden tests: T1, T5, MB (additive) or T1, T5

    // Given-by-the-user flags; mwf, mmsgl, mallele, mdelta and mmore also act as switches
    // (mmore: a -resample count from 1,000,001 to 100,000,000 lets resampling go past one
    // million resamples, up to MORE).
    int mpf = 0, mgf = 0, mmf = 0, mwf = 0, mof = 0, mofc = 0;
    int mvtl = 0, mskatl = 0, mmsgl = 0, mrare = 0, mallele = 0, mna = 0, mp = 0;
    int mdelta = 0, mmore = 0;
    // "-wfile" was given, even when the model then cleared mwf: its file is still guarded.
    int wfile_named = 0;
};

// Leading-numeric-part conversions of command-line words: 0 when the word has none; an
// integer beyond 32 bits saturates.
double option_real(const char *word);
int32_t option_int(const char *word);

// Reads the options, runs the checks and prints the option summary (the banner is separate).
// Stops the run through kill_KOVRA on an unknown option, a missing argument, a model clash,
// or a value that leaves the run without meaning (a negative MAF bound, a call rate above 1,
// a -com threshold of 1 or more, a -MAC count beyond 32 bits, a real that is not finite).
void read_options(int argc, const char *const *argv, RunConfig &cfg);

// Settles MAC_LB and DELTA once the trait type is known.
void settle_trait_defaults(RunConfig &cfg, int binary_trait);
