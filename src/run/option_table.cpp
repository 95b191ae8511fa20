/*
 * Holds the command line options as data and looks words up in them. read_options uses an entry to
 * accept a word and to learn whether an argument follows; the effect of the option is decided
 * separately, by name, in apply.
 */
#include "option_table.h"

#include <cstring>
#include <iterator>

static const char INPUTS[] = "Inputs", OUTPUTS[] = "Outputs", FILTERS[] = "Filters", MODELS[] = "Models",
                  TESTS[] = "Tests", RESAMPLING[] = "Resampling", PERFORMANCE[] = "Performance";

// Each entry gives the name, argument kind, group, value placeholder, default and help text. The
// default is text for the reader: changing "0.05" here does not change the run, whose values come
// from RunConfig and settle_trait_defaults. A new entry also needs a branch in apply, or the
// option is accepted without effect.
static const OptionEntry table[] = {
    {"-pfile", Arg::File, INPUTS, "FILE", "pheno.txt", "phenotype file"},
    {"-gfile", Arg::File, INPUTS, "FILE", "geno.txt", "genotype file (text)"},
    {"-vcf", Arg::File, INPUTS, "FILE", "none", "genotypes from a VCF, bgzipped VCF or BCF file"},
    {"-vcf-field", Arg::File, INPUTS, "GT|DS", "GT", "with -vcf: ALT allele count of GT, or the DS dosage"},
    {"-bfile", Arg::File, INPUTS, "PREFIX", "none", "genotypes from PLINK PREFIX.bed, .bim, .fam"},
    {"-mfile", Arg::File, INPUTS, "FILE", "mapping.txt", "gene-variant mapping file"},
    {"-wfile", Arg::File, INPUTS, "FILE", "none", "weight file: adds the customized-weight test"},
    {"-out", Arg::File, OUTPUTS, "PREFIX", "none", "name every output PREFIX.<default name>"},
    {"-ofile", Arg::File, OUTPUTS, "FILE", "rare.out", "gene result file"},
    {"-ofileC", Arg::File, OUTPUTS, "FILE", "com.out", "single-variant result file"},
    {"-vtlog", Arg::File, OUTPUTS, "FILE", "vt.log", "VT score log"},
    {"-snplog", Arg::File, OUTPUTS, "FILE", "skat.log", "per-variant (SKAT) score log"},
    {"-multilog", Arg::File, OUTPUTS, "FILE", "multi.log", "customized-weight score log"},
    {"-msglog", Arg::File, OUTPUTS, "FILE", "none", "also write every warning to this log"},
    {"-MAF", Arg::Real, FILTERS, "REAL", "0.05", "a variant is rare when its MAF is at most this"},
    {"-MAC", Arg::Int, FILTERS, "INT", "5 bin, 1 quant", "smallest minor allele count of a variant or burden"},
    {"-CR", Arg::Real, FILTERS, "REAL", "0", "smallest call rate of a variant"},
    {"-dominant", Arg::None, MODELS, "", "additive", "dominant genetic model"},
    {"-recessive", Arg::None, MODELS, "", "additive", "recessive genetic model"},
    {"-com", Arg::Real, TESTS, "REAL", "off", "test each variant with MAF above this on its own"},
    {"-noRare", Arg::None, TESTS, "", "on", "skip the gene-level tests (T1, T5, MB, VT, SKAT, MAX)"},
    {"-resample", Arg::Int, RESAMPLING, "INT", "off",
     "add resampling p-values; a count above 1e6 (up to 1e8) allows more"},
    {"-EREC", Arg::Real, RESAMPLING, "REAL", "1 bin, 2 quant", "delta of the EREC test (needs -resample)"},
    {"-reference-resampling", Arg::None, RESAMPLING, "", "off",
     "slow gene-by-gene resampling, for checks and benchmarks"},
    {"-summary", Arg::None, OUTPUTS, "", "terminal",
     "write the closing summary on standard error even when not a terminal"},
    {"-progress", Arg::None, PERFORMANCE, "", "terminal", "show progress on standard error even when not a terminal"},
    {"-threads", Arg::Int, PERFORMANCE, "N", "1", "worker threads; results never depend on it"},
    {"-chunk", Arg::File, PERFORMANCE, "K/N", "off", "analyse part K of N only; kovra-merge joins the parts"},
};

// The span views a static array, so it stays valid for the whole run.
std::span<const OptionEntry> option_table() { return table; }

const OptionEntry *find_option(const char *word)
{
    // The match is exact and case matters: "-MAF" is found, "-maf" is not. The pointer returned
    // leads into the static table, so the caller does not free it.
    for (const OptionEntry &o : table)
        if (std::strcmp(word, o.name) == 0) return &o;
    // Null is how read_options recognizes an unknown option.
    return nullptr;
}

bool is_help_word(const char *w)
{
    // None of these words is in the table, so they must be tested before read_options, which would
    // stop on them.
    return !std::strcmp(w, "-help") || !std::strcmp(w, "-h") || !std::strcmp(w, "--help");
}

// A plain "-v" is not accepted as a version request.
bool is_version_word(const char *w) { return !std::strcmp(w, "-version") || !std::strcmp(w, "--version"); }
