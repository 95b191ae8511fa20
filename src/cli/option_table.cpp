/*
 * Holds the command-line options as data and looks words up in it. read_options finds the entry of
 * a word with find_option, fetches the following word when arg is not None, and calls the entry's
 * set, which stores the value in RunConfig, numbers after conversion. The help text walks the same
 * entries through option_table. Words that ask for help or the version are kept out of the table
 * and have their own tests.
 */
#include "option_table.h"

#include <cstring>
#include <iterator>

#include "config.h"
#include "option_values.h"

// One array per heading; the help text starts a new heading when two neighbouring entries have
// different group text, so the spelling is kept in a single place.
static const char INPUTS[] = "Inputs", OUTPUTS[] = "Outputs", FILTERS[] = "Filters", MODELS[] = "Models",
                  TESTS[] = "Tests", RESAMPLING[] = "Resampling", PERFORMANCE[] = "Performance";

// The setters capture nothing, so each converts to the plain function pointer that set holds. A
// repeated option overwrites its earlier value. The fallback text is for display only: the working
// defaults come from the initialisers of RunConfig or are settled later, so a changed default has
// to be changed in both places. -gfile, -vcf and -bfile all raise mgf, which therefore says that
// some source was named, not which. -CR is turned into a missing rate: 0.95 is stored as NA_UB
// 0.05.
static const OptionEntry table[] = {
    {"-pfile", Arg::File, INPUTS, "FILE", "pheno.txt", "phenotype file",
     [](RunConfig &c, const std::string &, const char *a) { c.phenotype = a, c.mpf = 1; }},
    {"-gfile", Arg::File, INPUTS, "FILE", "geno.txt", "genotype file (text)",
     [](RunConfig &c, const std::string &, const char *a) { c.genotype = a, c.mgf = 1; }},
    {"-vcf", Arg::File, INPUTS, "FILE", "none", "genotypes from a VCF, bgzipped VCF or BCF file",
     [](RunConfig &c, const std::string &, const char *a) { c.vcf = a, c.mgf = 1; }},
    {"-vcf-field", Arg::File, INPUTS, "GT|DS", "GT", "with -vcf: ALT allele count of GT, or the DS dosage",
     [](RunConfig &c, const std::string &, const char *a) { c.vcf_field = a; }},
    {"-bfile", Arg::File, INPUTS, "PREFIX", "none", "genotypes from PLINK PREFIX.bed, .bim, .fam",
     [](RunConfig &c, const std::string &, const char *a) { c.bfile = a, c.mgf = 1; }},
    {"-mfile", Arg::File, INPUTS, "FILE", "mapping.txt", "gene-variant mapping file",
     [](RunConfig &c, const std::string &, const char *a) { c.mapfile = a, c.mmf = 1; }},
    {"-wfile", Arg::File, INPUTS, "FILE", "none", "weight file: adds the customized-weight test",
     [](RunConfig &c, const std::string &, const char *a) { c.wfile = a, c.mwf = 1, c.wfile_named = 1; }},
    {"-out", Arg::File, OUTPUTS, "PREFIX", "none", "name every output PREFIX.<default name>",
     [](RunConfig &c, const std::string &, const char *a) { c.out_prefix = a; }},
    {"-ofile", Arg::File, OUTPUTS, "FILE", "rare.out", "gene result file",
     [](RunConfig &c, const std::string &, const char *a) { c.output = a, c.mof = 1; }},
    {"-ofileC", Arg::File, OUTPUTS, "FILE", "com.out", "single-variant result file",
     [](RunConfig &c, const std::string &, const char *a) { c.output_com = a, c.mofc = 1; }},
    {"-vtlog", Arg::File, OUTPUTS, "FILE", "vt.log", "VT score log",
     [](RunConfig &c, const std::string &, const char *a) { c.vtlog = a, c.mvtl = 1; }},
    {"-snplog", Arg::File, OUTPUTS, "FILE", "skat.log", "per-variant (SKAT) score log",
     [](RunConfig &c, const std::string &, const char *a) { c.skatlog = a, c.mskatl = 1; }},
    {"-multilog", Arg::File, OUTPUTS, "FILE", "multi.log", "customized-weight score log",
     [](RunConfig &c, const std::string &, const char *a) { c.multilog = a; }},
    {"-msglog", Arg::File, OUTPUTS, "FILE", "none", "also write every warning to this log",
     [](RunConfig &c, const std::string &, const char *a) { c.msglog = a, c.mmsgl = 1; }},
    {"-MAF", Arg::Real, FILTERS, "REAL", "0.05", "a variant is rare when its MAF is at most this",
     [](RunConfig &c, const std::string &o, const char *a) { c.MAF_UB = maf_bound(o, a), c.mrare = 1; }},
    {"-MAC", Arg::Int, FILTERS, "INT", "5 bin, 1 quant", "smallest minor allele count of a variant or burden",
     [](RunConfig &c, const std::string &o, const char *a) { c.MAC_LB = count(o, a), c.mallele = 1; }},
    {"-CR", Arg::Real, FILTERS, "REAL", "0", "smallest call rate of a variant",
     [](RunConfig &c, const std::string &o, const char *a) { c.NA_UB = 1.0 - call_rate(o, a), c.mna = 1; }},
    {"-dominant", Arg::None, MODELS, "", "additive", "dominant genetic model",
     [](RunConfig &c, const std::string &, const char *) { c.ask_dominant = 1; }},
    {"-recessive", Arg::None, MODELS, "", "additive", "recessive genetic model",
     [](RunConfig &c, const std::string &, const char *) { c.ask_recessive = 1; }},
    {"-com", Arg::Real, TESTS, "REAL", "off", "test each variant with MAF above this on its own",
     [](RunConfig &c, const std::string &o, const char *a) { c.MAF_C = common_threshold(o, a), c.DOCOM = 1; }},
    {"-noRare", Arg::None, TESTS, "", "on", "skip the gene-level tests (T1, T5, MB, VT, SKAT, MAX)",
     [](RunConfig &c, const std::string &, const char *) { c.DORARE = 0; }},
    {"-omnibus", Arg::None, TESTS, "", "off", "add SKAT-O, ACAT-V and their Cauchy combination with the gene tests",
     [](RunConfig &c, const std::string &, const char *) { c.omnibus = 1; }},
    {"-effects", Arg::None, TESTS, "", "off", "add effect sizes U/V and their standard errors 1/sqrt(V)",
     [](RunConfig &c, const std::string &, const char *) { c.effects = 1; }},
    {"-spa", Arg::None, TESTS, "", "off", "saddlepoint p-values for the score tests (binary trait)",
     [](RunConfig &c, const std::string &, const char *) { c.spa = 1; }},
    {"-lattice", Arg::None, TESTS, "", "off", "VT_P and MAX_P of 20 or more statistics by lattice rules (else NA)",
     [](RunConfig &c, const std::string &, const char *) { c.lattice = 1; }},
    {"-resample", Arg::Int, RESAMPLING, "INT", "off",
     "add resampling p-values; a count above 1e6 (up to 1e8) allows more",
     [](RunConfig &c, const std::string &, const char *a) {
         // option_int saturates instead of stopping the run: 3000000000 becomes 2147483647, and a
         // word without digits becomes 0. Resampling is switched on whatever the count is.
         c.MORE = option_int(a), c.PERM_FLAG = 1, c.mp = 1;
         // Only a count in this range lifts the limit of one million: 5000000 raises mmore, while
         // 1000000 leaves it as it was, and read_options then prints a warning.
         if (c.MORE >= 1000001 && c.MORE <= 100000000) c.mmore = 1;
     }},
    {"-EREC", Arg::Real, RESAMPLING, "REAL", "1 bin, 2 quant", "delta of the EREC test (needs -resample)",
     [](RunConfig &c, const std::string &o, const char *a) { c.DELTA = finite_real(o, a), c.mdelta = 1; }},
    {"-summary", Arg::None, OUTPUTS, "", "terminal",
     "write the closing summary on standard error even when not a terminal",
     [](RunConfig &c, const std::string &, const char *) { c.summary = 1; }},
    {"-progress", Arg::None, PERFORMANCE, "", "terminal", "show progress on standard error even when not a terminal",
     [](RunConfig &c, const std::string &, const char *) { c.progress = 1; }},
    {"-threads", Arg::Int, PERFORMANCE, "N", "cores, max 16", "worker threads; results never depend on it",
     [](RunConfig &c, const std::string &o, const char *a) { c.threads = thread_count(o, a), c.mthreads = 1; }},
    {"-memory", Arg::Real, PERFORMANCE, "MB", "half", "memory for gene batches and resampling blocks",
     [](RunConfig &c, const std::string &o, const char *a) { c.memory_mb = memory_value(o, a); }},
    {"-chunk", Arg::File, PERFORMANCE, "K/N", "off", "analyse part K of N only; kovra-merge joins the parts",
     [](RunConfig &c, const std::string &o, const char *a) { c.chunk = chunk_value(o, a), c.mchunk = 1; }},
};

// The span views the static array and takes its length from it, so a new entry needs no count to
// be updated and the view stays valid for the whole run.
std::span<const OptionEntry> option_table() { return table; }

const OptionEntry *find_option(const char *word)
{
    // The whole word must match, case included: -vcf does not match -vcf-field, nor -ofile
    // -ofileC. The address returned points into the static table, so callers may keep it.
    for (const OptionEntry &o : table)
        if (std::strcmp(word, o.name) == 0) return &o;
    return nullptr;
}

// These words have no table entry, so find_option returns null for them and read_options would
// stop on one as unknown. print_information therefore tests for them before it looks a word up.
bool is_help_word(const char *w)
{
    return !std::strcmp(w, "-help") || !std::strcmp(w, "-h") || !std::strcmp(w, "--help");
}

bool is_version_word(const char *w) { return !std::strcmp(w, "-version") || !std::strcmp(w, "--version"); }
