/*
 * Turns the command line into a RunConfig and prints the settings in two lists, those given and
 * those left at their defaults. read_options looks each word up, lets apply store its value and
 * raise its flag, and then checks combinations that depend on the whole line. The flags decide
 * which list a setting appears in. Bad values end the run through kill_KOVRA.
 * settle_trait_defaults comes later, once the trait type is known, and fills in what the user left
 * open.
 */
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "kill.h"
#include "option_table.h"
#include "output_paths.h"

// Length of the longest prefix of s that is a decimal number: sign, digits, optional point
// and fraction, optional exponent. Returns 0 when there are no digits.
static size_t number_prefix(const char *s, bool allow_real)
{
    // "-12.5e3x" gives 7, the length up to the x; the caller decides what to do with the rest.
    size_t i = 0;
    if (s[i] == '+' || s[i] == '-') i++;
    size_t digits = 0;
    while (std::isdigit(static_cast<unsigned char>(s[i]))) i++, digits++;
    if (allow_real && s[i] == '.') {
        i++;
        while (std::isdigit(static_cast<unsigned char>(s[i]))) i++, digits++;
    }
    // Digits on either side of the point count together, so ".5" and "5." pass while "-." gives 0.
    if (digits == 0) return 0;
    // The exponent is taken only when a digit follows: "2e" and "2e+" both give length 1, leaving
    // the number 2.
    if (allow_real && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (s[j] == '+' || s[j] == '-') j++;
        if (std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (std::isdigit(static_cast<unsigned char>(s[j]))) j++;
            i = j;
        }
    }
    return i;
}

static const char *skip_space(const char *s)
{
    while (std::isspace(static_cast<unsigned char>(*s))) s++;
    return s;
}

double option_real(const char *word)
{
    const char *s = skip_space(word);
    size_t n = number_prefix(s, true);
    if (n == 0) return 0.0;
    // Only the checked prefix reaches strtod, which would otherwise also accept "inf", "nan" and
    // hexadecimal. "0.05abc" reads as 0.05, and "inf" has no digits and gives 0.0.
    return std::strtod(std::string(s, n).c_str(), nullptr);
}

// The leading integer of the word, or 0; beyond 64 bits strtoll saturates.
static long long leading_integer(const char *word)
{
    const char *s = skip_space(word);
    // Exponents and fractions are not read here, so "1e6" gives 1 and "2.9" gives 2.
    size_t n = number_prefix(s, false);
    if (n == 0) return 0;
    return std::strtoll(std::string(s, n).c_str(), nullptr, 10);
}

int32_t option_int(const char *word)
{
    long long v = leading_integer(word);
    // Clamps instead of stopping: 3000000000 becomes 2147483647.
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// A value that leaves the run without meaning stops it at its word, before any file is read.
[[noreturn]] static void bad_value(const std::string &opt, const char *arg, const char *why)
{
    std::printf("\nError: The value '%s' of %s %s.\n", arg, opt.c_str(), why);
    kill_KOVRA();
}

static double finite_real(const std::string &opt, const char *arg)
{
    double v = option_real(arg);
    // An exponent too large for a double, as in "1e999", comes back from strtod as infinity and
    // stops here.
    if (!std::isfinite(v)) bad_value(opt, arg, "is not a finite number");
    return v;
}

static double maf_bound(const std::string &opt, const char *arg)
{
    double v = finite_real(opt, arg);
    if (v < 0) bad_value(opt, arg, "is negative: no variant would count as rare");
    return v;
}

static double call_rate(const std::string &opt, const char *arg)
{
    double v = finite_real(opt, arg);
    // Exactly 1 is allowed; it makes NA_UB 0.
    if (v > 1) bad_value(opt, arg, "is above 1: no variant could reach that call rate");
    return v;
}

static double common_threshold(const std::string &opt, const char *arg)
{
    double v = finite_real(opt, arg);
    if (v >= 1) bad_value(opt, arg, "is 1 or more: no variant has a MAF above it");
    return v;
}

// A count that does not fit in 32 bits; -resample leaves such counts to its own checks.
static int32_t count(const std::string &opt, const char *arg)
{
    long long v = leading_integer(arg);
    // strtoll's saturated values also lie outside these limits, so a number beyond 64 bits is
    // caught too.
    if (v < INT32_MIN || v > INT32_MAX) bad_value(opt, arg, "is out of range (-2147483648 to 2147483647)");
    return static_cast<int32_t>(v);
}

// Threads beyond this gain nothing on any machine the program meets and only cost memory.
static constexpr int MAX_THREADS = 1024;

static int thread_count(const std::string &opt, const char *arg)
{
    const int32_t v = count(opt, arg);
    // A word without digits reads as 0 and is therefore rejected here.
    if (v < 1 || v > MAX_THREADS) bad_value(opt, arg, "is not a thread count from 1 to 1024");
    return v;
}

static Chunk chunk_value(const std::string &opt, const char *arg)
{
    Chunk c;
    if (!parse_chunk(arg, c)) bad_value(opt, arg, "is not a part K/N of whole numbers with 1 <= K <= N <= 1000000");
    return c;
}

static void line(const char *text) { std::printf("%s\n", text); }

// Which field an option of the table sets and which flag it raises.
static void apply(RunConfig &c, const std::string &opt, const char *arg)
{
    // The flags beginning with m record that the user gave a setting, which the summaries and
    // settle_trait_defaults rely on. In each branch the value is parsed before the flag is raised,
    // and a bad value throws before either is stored. A repeated option overwrites the earlier
    // value.
    if (opt == "-dominant") c.DOCMC = 1, c.mcmc = 1;
    else if (opt == "-recessive") c.DOREC = 1, c.mrec = 1;
    else if (opt == "-pfile") c.phenotype = arg, c.mpf = 1;
    else if (opt == "-gfile") c.genotype = arg, c.mgf = 1;
    else if (opt == "-mfile") c.mapfile = arg, c.mmf = 1;
    else if (opt == "-wfile") c.wfile = arg, c.mwf = 1, c.wfile_named = 1;
    else if (opt == "-ofile") c.output = arg, c.mof = 1;
    else if (opt == "-ofileC") c.output_com = arg, c.mofc = 1;
    else if (opt == "-vtlog") c.vtlog = arg, c.mvtl = 1;
    else if (opt == "-snplog") c.skatlog = arg, c.mskatl = 1;
    else if (opt == "-multilog") c.multilog = arg;
    else if (opt == "-msglog") c.msglog = arg, c.mmsgl = 1;
    else if (opt == "-MAF") c.MAF_UB = maf_bound(opt, arg), c.mrare = 1;
    else if (opt == "-MAC") c.MAC_LB = count(opt, arg), c.mallele = 1;
    else if (opt == "-CR") c.NA_UB = 1.0 - call_rate(opt, arg), c.mna = 1;
    else if (opt == "-resample") {
        // option_int is used instead of count, so an oversized number is clamped here and reported
        // by the warnings in read_options.
        c.MORE = option_int(arg), c.PERM_FLAG = 1, c.mp = 1;
        // The flag covers 1000001 to 100000000 inclusive; 1000000 does not raise it.
        if (c.MORE >= 1000001 && c.MORE <= 100000000) c.mmore = 1;
    } else if (opt == "-EREC") c.DELTA = finite_real(opt, arg), c.mopp = 1;
    else if (opt == "-noRare") c.DORARE = 0;
    else if (opt == "-com") c.MAF_C = common_threshold(opt, arg), c.DOCOM = 1;
    else if (opt == "-vcf") c.vcf = arg, c.mgf = 1;
    else if (opt == "-vcf-field") c.vcf_field = arg;
    else if (opt == "-bfile") c.bfile = arg, c.mgf = 1;
    else if (opt == "-out") c.out_prefix = arg;
    else if (opt == "-progress") c.progress = 1;
    else if (opt == "-summary") c.summary = 1;
    else if (opt == "-threads") c.threads = thread_count(opt, arg);
    else if (opt == "-reference-resampling") c.reference_resampling = 1;
    else if (opt == "-chunk") c.chunk = chunk_value(opt, arg), c.mchunk = 1;
}

// -gfile, -vcf and -bfile name one genotype source; -vcf-field goes with -vcf.
static void check_genotype_source(const RunConfig &c, bool gfile)
{
    // -gfile needs its own argument because mgf is raised by all three sources. Giving -gfile and
    // -vcf makes the sum 2.
    const int sources = gfile + !c.vcf.empty() + !c.bfile.empty();
    // The first condition that holds supplies the message, so two sources are reported before any
    // problem with -vcf-field.
    const char *why = sources > 1 ? "Give one genotype source: -gfile, -vcf or -bfile."
                      : !c.vcf_field.empty() && c.vcf.empty() ? "-vcf-field needs -vcf."
                      : !c.vcf_field.empty() && c.vcf_field != "GT" && c.vcf_field != "DS"
                          ? "-vcf-field takes GT or DS."
                          : nullptr;
    if (!why) return;
    std::printf("\nError: %s\n", why);
    kill_KOVRA();
}

static void print_genotype(const RunConfig &c)
{
    if (!c.vcf.empty())
        std::printf("        -- Genotypes read from VCF file '%s' (%s).\n", c.vcf.c_str(),
                    c.vcf_field.empty() ? "GT" : c.vcf_field.c_str());
    else if (!c.bfile.empty())
        std::printf("        -- Genotypes read from PLINK files '%s.bed', '.bim', '.fam'.\n", c.bfile.c_str());
    else
        std::printf("        -- Genotypes read from '%s'.\n", c.genotype.c_str());
}
static void print_phenotype(const RunConfig &c) { std::printf("        -- Phenotypes read from '%s'.\n", c.phenotype.c_str()); }
// NA_UB is the largest missing rate, so it is turned back into a call rate: 0.1 prints as 0.9.
static void print_callrate(const RunConfig &c) { std::printf("        -- Remove variants with call rate less than %f.\n", 1 - c.NA_UB); }
static void print_mapfile(const RunConfig &c) { std::printf("        -- Gene-SNP mapping file read from '%s'.\n", c.mapfile.c_str()); }
static void print_output(const RunConfig &c) { std::printf("        -- Rare variant analysis output written to '%s'.\n", c.output.c_str()); }
static void print_vtlog(const RunConfig &c) { std::printf("        -- Score statistics and covariance estimates for VT burden scores are written to '%s'.\n", c.vtlog.c_str()); }
static void print_skatlog(const RunConfig &c) { std::printf("        -- Score statistics and covariance estimates for SNPs are written to '%s'.\n", c.skatlog.c_str()); }
static void print_maf_ub(const RunConfig &c) { std::printf("        -- MAF upper bound is %f.\n", c.MAF_UB); }

// The configuration is not const because the EREC checks at the end may clear mopp.
static void summary_from_user(RunConfig &c)
{
    line("FROM USER:");
    if (c.mgf) print_genotype(c);
    if (c.mpf) print_phenotype(c);
    if (c.mmsgl) std::printf("        -- Warning message written to '%s'\n", c.msglog.c_str());
    if (c.mp) line("        -- Do both asymptotic and resampling tests.");
    if (!c.out_prefix.empty()) std::printf("        -- Output files not named otherwise begin with '%s'.\n", prefixed(c.out_prefix, "").c_str());
    if (c.threads > 1) std::printf("        -- Run on %d threads.\n", c.threads);
    if (c.mna) print_callrate(c);
    if (c.mcmc) line("        -- Do variant association analysis under dominant genetic model.");
    if (c.mrec) line("        -- Do variant association analysis under recessive genetic model.");
    if (c.DOCOM) {
        std::printf("        -- Do single variant analysis for common SNPs (MAF>%f).\n", c.MAF_C);
        if (c.mofc) std::printf("        -- Single variant analysis output written to '%s'.\n", c.output_com.c_str());
    }
    if (!c.DORARE) {
        line("        -- Skip rare variant analysis.");
        // Leaves before the EREC block, so with -noRare mopp stays as given.
        return;
    }
    if (c.mmf) print_mapfile(c);
    if (c.mof) print_output(c);
    if (c.mvtl) print_vtlog(c);
    if (c.mskatl) print_skatlog(c);
    if (c.mwf) std::printf("        -- Score statistics and covariance estimates for customized burden scores are written to '%s'.\n", c.multilog.c_str());
    if (c.mrare) print_maf_ub(c);
    if (c.mallele) std::printf("        -- MAC lower bound is %d.\n", c.MAC_LB);
    if (c.mopp) {
        if (c.mp && !c.mcmc && !c.mrec) std::printf("        -- Set delta='%f' for EREC test.\n", c.DELTA);
        if (!c.mp) {
            line("Warning: EREC test is not conducted. Should turn on resampling test first using -resample.");
            // Clearing mopp reaches beyond the printout: settle_trait_defaults then sets DELTA to
            // 2 for a quantitative trait, replacing the value given.
            c.mopp = 0;
        } else if (c.mcmc || c.mrec) {
            line("Warning: EREC test is not conducted under dominant/recessive genetic model.");
            c.mopp = 0;
        }
    }
    line("");
}

// Tests the same flags with the opposite sense, so it must run after summary_from_user has settled
// mopp.
static void summary_from_defaults(const RunConfig &c)
{
    line("FROM DEFAULTS:");
    if (!c.mgf) print_genotype(c);
    if (!c.mpf) print_phenotype(c);
    if (!c.mp) line("        -- Do asymptotic test only.");
    if (!c.mna) print_callrate(c);
    if (!c.mcmc && !c.mrec) line("        -- Do variant association analysis under additive genetic model.");
    if (!c.DOCOM) line("        -- No single variant analysis for common SNPs.");
    if (!c.DORARE) return;
    if (!c.mmf) print_mapfile(c);
    if (!c.mof) print_output(c);
    if (!c.mvtl) print_vtlog(c);
    if (!c.mskatl) print_skatlog(c);
    if (!c.mrare) print_maf_ub(c);
    if (!c.mallele) line("        -- MAC lower bound is 5 for binary trait and is 1 for quantitative trait.");
    if (c.mp && !c.mopp) line("        -- Delta=1 for binary trait and delta=2 for quantitative trait in EREC test.");
    line("");
}

void read_options(int argc, const char *const *argv, RunConfig &c)
{
    // Starts from the defaults, so anything the caller stored in c earlier is lost.
    c = RunConfig{};
    bool gfile = false;
    std::vector<std::string> given;
    for (int i = 1; i < argc; i++) {
        const std::string w = argv[i];
        const OptionEntry *opt = find_option(argv[i]);
        if (!opt) {
            std::printf("\nError: Unknown command line option '%s'.\n", argv[i]);
            kill_KOVRA();
        }
        const char *arg = nullptr;
        if (opt->arg != Arg::None) {
            // Only the presence of a next word is checked. It is taken even when it begins with a
            // dash, which lets negative numbers through; "-out -MAF" makes "-MAF" the prefix.
            if (i + 1 >= argc) {
                std::printf("\nError: Command line option '%s' needs an argument.\n", argv[i]);
                kill_KOVRA();
            }
            arg = argv[++i];
        }
        apply(c, w, arg);
        given.push_back(w);
        gfile = gfile || w == "-gfile";
    }
    // Checked after the loop because options may come in any order: -vcf-field may precede -vcf.
    check_genotype_source(c, gfile);
    // Needs the list of given options, and must come before the summaries, which print the final
    // file names.
    prefix_outputs(c, given);

    if (c.mwf && (c.DOCMC || c.DOREC)) {
        line("Warning: Customized test is performed only under additive genetic model.");
        // Cleared before the summary, so the customized log is not announced; wfile_named still
        // records that the option was given.
        c.mwf = 0;
    }
    summary_from_user(c);
    // A MORE of -1 passes without this warning. Both checks only print and leave MORE as it is.
    if (c.MORE != -1 && c.MORE <= 1000000)
        line("Warning: The default maximum number of resamples is 1 million. Specify a number greater than 1 million.");
    if (c.MORE > 100000000)
        line("Warning: The number of resamples should not exceed 100 millions. The default of 1 million resamples is applied");
    // Must precede the choice of MODEL, where dominant would otherwise win when both are set.
    if (c.mrec && c.mcmc) {
        line("Error: the genetic modle can not be both dominant and recessive.");
        kill_KOVRA();
    }
    c.MODEL = c.DOCMC ? MODEL_DOMINANT : c.DOREC ? MODEL_RECESSIVE : MODEL_ADDITIVE;
    // The additive model has three burden tests, T1, T5 and MB; the others have only the first
    // two. This count sizes the burden arrays and the output columns.
    c.N_FIX = c.MODEL == MODEL_ADDITIVE ? 3 : 2;
    summary_from_defaults(c);
}

// Call after read_options, whose flags show which values the user chose; those are kept.
void settle_trait_defaults(RunConfig &c, int binary_trait)
{
    if (binary_trait) {
        // DELTA is not touched for a binary trait and keeps the value it already has.
        if (!c.mallele) c.MAC_LB = 5;
    } else {
        if (!c.mopp) c.DELTA = 2.0;
        if (!c.mallele) c.MAC_LB = 1;
    }
}
