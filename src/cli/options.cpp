/*
 * Turns the command line into a RunConfig and prints what was chosen. read_options resets the
 * configuration, lets each option's table entry store its value, settles the output names and
 * thread count, and then prints one summary of the user's choices and one of the defaults. The
 * given-by-the-user flags decide which of the two summaries shows a setting. settle_trait_defaults
 * has to run after read_options, once the trait type is known, because read_options starts by
 * resetting everything.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "config.h"
#include "cores.h"
#include "numeric/error.h"
#include "option_table.h"
#include "output_paths.h"

static void line(const char *text) { std::printf("%s\n", text); }

// -gfile, -vcf and -bfile name one genotype source; -vcf-field goes with -vcf.
static void check_genotype_source(const RunConfig &c, bool gfile)
{
    // gfile is passed in because the configuration cannot tell: genotype has a default name, and
    // mgf is raised by -vcf and -bfile too. Each source counts once, however often it is given.
    const int sources = gfile + !c.vcf.empty() + !c.bfile.empty();
    // The first condition that holds gives the message, so two sources are reported before any
    // trouble with -vcf-field.
    const char *why = sources > 1 ? "Give one genotype source: -gfile, -vcf or -bfile."
                      : !c.vcf_field.empty() && c.vcf.empty() ? "-vcf-field needs -vcf."
                      : !c.vcf_field.empty() && c.vcf_field != "GT" && c.vcf_field != "DS"
                          ? "-vcf-field takes GT or DS."
                          : nullptr;
    if (!why) return;
    kill_KOVRAf("\nError: %s\n", why);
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
// NA_UB holds the largest missing rate, so it is turned back: 0.05 prints as a call rate of
// 0.950000.
static void print_callrate(const RunConfig &c) { std::printf("        -- Remove variants with call rate less than %f.\n", 1 - c.NA_UB); }
static void print_mapfile(const RunConfig &c) { std::printf("        -- Gene-SNP mapping file read from '%s'.\n", c.mapfile.c_str()); }
static void print_output(const RunConfig &c) { std::printf("        -- Rare variant analysis output written to '%s'.\n", c.output.c_str()); }
static void print_vtlog(const RunConfig &c) { std::printf("        -- Score statistics and covariance estimates for VT burden scores are written to '%s'.\n", c.vtlog.c_str()); }
static void print_skatlog(const RunConfig &c) { std::printf("        -- Score statistics and covariance estimates for SNPs are written to '%s'.\n", c.skatlog.c_str()); }
static void print_maf_ub(const RunConfig &c) { std::printf("        -- MAF upper bound is %f.\n", c.MAF_UB); }

// Takes the configuration by non-const reference because it clears mdelta when the EREC test
// cannot run. It reads ask_dominant and ask_recessive since MODEL is not set until after this
// call.
static void summary_from_user(RunConfig &c)
{
    line("FROM USER:");
    if (c.mgf) print_genotype(c);
    if (c.mpf) print_phenotype(c);
    if (c.mmsgl) std::printf("        -- Warning message written to '%s'\n", c.msglog.c_str());
    if (c.mp) line("        -- Do both asymptotic and resampling tests.");
    if (!c.out_prefix.empty()) std::printf("        -- Output files not named otherwise begin with '%s'.\n", prefixed(c.out_prefix, "").c_str());
    // mthreads is raised by -threads alone, so a count picked from the available cores is not
    // shown.
    if (c.mthreads && c.threads > 1) std::printf("        -- Run on %d threads.\n", c.threads);
    if (c.mna) print_callrate(c);
    if (c.ask_dominant) line("        -- Do variant association analysis under dominant genetic model.");
    if (c.ask_recessive) line("        -- Do variant association analysis under recessive genetic model.");
    if (c.spa) line("        -- Saddlepoint p-values for the score tests (-spa).");
    if (c.DOCOM) {
        std::printf("        -- Do single variant analysis for common SNPs (MAF>%f).\n", c.MAF_C);
        if (c.mofc) std::printf("        -- Single variant analysis output written to '%s'.\n", c.output_com.c_str());
    }
    if (!c.DORARE) {
        line("        -- Skip rare variant analysis.");
        return;
    }
    if (c.mmf) print_mapfile(c);
    if (c.mof) print_output(c);
    if (c.mvtl) print_vtlog(c);
    if (c.mskatl) print_skatlog(c);
    if (c.mwf) std::printf("        -- Score statistics and covariance estimates for customized burden scores are written to '%s'.\n", c.multilog.c_str());
    if (c.mrare) print_maf_ub(c);
    if (c.mallele) std::printf("        -- MAC lower bound is %d.\n", c.MAC_LB);
    if (c.lattice) line("        -- VT and maximum-test p-values of 20 or more statistics by lattice rules.");
    // -EREC keeps its flag only with -resample and the additive model. In the other cases mdelta
    // is cleared, so settle_trait_defaults sees the option as not given.
    if (c.mdelta) {
        if (c.mp && !c.ask_dominant && !c.ask_recessive) std::printf("        -- Set delta='%f' for EREC test.\n", c.DELTA);
        if (!c.mp) {
            line("Warning: EREC test is not conducted. Should turn on resampling test first using -resample.");
            c.mdelta = 0;
        } else if (c.ask_dominant || c.ask_recessive) {
            line("Warning: EREC test is not conducted under dominant/recessive genetic model.");
            c.mdelta = 0;
        }
    }
    line("");
}

// Mirror of summary_from_user, to be called after it: mdelta may have been cleared there, and the
// delta line depends on it.
static void summary_from_defaults(const RunConfig &c)
{
    line("FROM DEFAULTS:");
    if (!c.mgf) print_genotype(c);
    if (!c.mpf) print_phenotype(c);
    if (!c.mp) line("        -- Do asymptotic test only.");
    if (!c.mna) print_callrate(c);
    if (!c.ask_dominant && !c.ask_recessive) line("        -- Do variant association analysis under additive genetic model.");
    if (!c.DOCOM) line("        -- No single variant analysis for common SNPs.");
    if (!c.DORARE) return;
    if (!c.mmf) print_mapfile(c);
    if (!c.mof) print_output(c);
    if (!c.mvtl) print_vtlog(c);
    if (!c.mskatl) print_skatlog(c);
    if (!c.mrare) print_maf_ub(c);
    if (!c.mallele) line("        -- MAC lower bound is 5 for binary trait and is 1 for quantitative trait.");
    if (c.mp && !c.mdelta) line("        -- Delta=1 for binary trait and delta=2 for quantitative trait in EREC test.");
    line("");
}

void read_options(int argc, const char *const *argv, RunConfig &c)
{
    // Clears values and flags left from an earlier call.
    c = RunConfig{};
    bool gfile = false;
    std::vector<std::string> given;
    for (int i = 1; i < argc; i++) {
        const std::string w = argv[i];
        const OptionEntry *opt = find_option(argv[i]);
        if (!opt) {
            kill_KOVRAf("\nError: Unknown command line option '%s'.\n", argv[i]);
        }
        const char *arg = nullptr;
        if (opt->arg != Arg::None) {
            if (i + 1 >= argc) {
                kill_KOVRAf("\nError: Command line option '%s' needs an argument.\n", argv[i]);
            }
            // The next word is taken as the argument even when it begins with a dash, as a
            // negative number does.
            arg = argv[++i];
        }
        opt->set(c, w, arg);
        given.push_back(w);
        gfile = gfile || w == "-gfile";
    }
    check_genotype_source(c, gfile);
    prefix_outputs(c, given);
    // Results never depend on the thread count, so a run without -threads takes every core it
    // may run on and prints the same console text as before.
    if (!c.mthreads) c.threads = default_thread_count();

    // Done before the summaries so that the customized-score log is not announced; wfile_named
    // stays raised.
    if (c.mwf && (c.ask_dominant || c.ask_recessive)) {
        line("Warning: Customized test is performed only under additive genetic model.");
        c.mwf = 0;
    }
    summary_from_user(c);
    // -1 means no count was given. Counts from 1000001 to 100000000 pass both tests, the range in
    // which the setter raises mmore; a count outside it gets a warning and the run goes on.
    if (c.MORE != -1 && c.MORE <= 1000000)
        line("Warning: The default maximum number of resamples is 1 million. Specify a number greater than 1 million.");
    if (c.MORE > 100000000)
        line("Warning: The number of resamples should not exceed 100 millions. The default of 1 million resamples is applied");
    if (c.ask_recessive && c.ask_dominant) {
        kill_KOVRA("Error: the genetic modle can not be both dominant and recessive.\n");
    }
    // Both requests together have stopped the run above, so at most one is set here.
    c.MODEL = c.ask_dominant ? MODEL_DOMINANT : c.ask_recessive ? MODEL_RECESSIVE : MODEL_ADDITIVE;
    c.N_FIX = c.MODEL == MODEL_ADDITIVE ? 3 : 2;
    summary_from_defaults(c);
}

void settle_trait_defaults(RunConfig &c, int binary_trait)
{
    // DELTA is already 1.0 when -EREC was not given, so the binary branch leaves it alone. A given
    // -MAC wins in either branch: 3 stays 3.
    if (binary_trait) {
        if (!c.mallele) c.MAC_LB = 5;
    } else {
        if (!c.mdelta) c.DELTA = 2.0;
        if (!c.mallele) c.MAC_LB = 1;
    }
}
