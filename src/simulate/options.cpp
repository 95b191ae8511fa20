/*
 * Turns the command line into a SimConfig. The parser walks the words once from left to right: a
 * plain switch sets its field directly, and an option with an argument takes the following word,
 * converted by whole_number when it is numeric. Fields whose options are absent keep the values
 * the caller put there, and a repeated option leaves the last value standing. A word that cannot
 * be understood stops the program with a message, while a request for help prints the usage text
 * and returns false.
 */
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "numeric/error.h"
#include "simulate.h"

// The defaults in the right-hand column are text only: nothing in the parser applies them, so they
// have to be kept in step by hand with the values a SimConfig starts with.
const char *sim_usage()
{
    return "Usage: kovra-simulate [options]\n"
           "Writes a phenotype, genotype, mapping and optional weight file from a seed.\n"
           "\n"
           "  -out DIR        output folder, created when missing          (.)\n"
           "  -seed S         seed, 0 .. 2^64-1                            (1)\n"
           "  -N N            subjects, at least 2                         (1000)\n"
           "  -M M            variants                                     (2000)\n"
           "  -G G            genes of 1 to 60 variants                    (100)\n"
           "  -overlap C      genes a variant may belong to, 1 .. 10       (3)\n"
           "  -trait T        binary or quant                              (binary)\n"
           "  -cases F        share of cases of a binary trait             (0.5)\n"
           "  -cov K          covariates, 0 .. 5: sex, age, then normal    (2)\n"
           "  -missing R      mean share of NA genotypes, 0 .. 0.5         (0.01)\n"
           "  -dosage         carriers get real dosages in [0, 2]          (off)\n"
           "  -common F       share of variants with MAF above 0.05        (0.15)\n"
           "  -mono F         share of monomorphic variants                (0.02)\n"
           "  -spectrum S     rare MAFs: sequencing (0.0001 to 0.05, most low)\n"
           "                  or biobank (log-uniform from 0.5/N to 0.01, and\n"
           "                  a -lowfreq share from 0.01 to 0.05)            (sequencing)\n"
           "  -lowfreq F      with -spectrum biobank: share of variants with\n"
           "                  MAF from 0.01 to 0.05                        (0.08)\n"
           "  -causal C       genes whose rare variants act on the trait   (5)\n"
           "  -effect E       per-allele effect in trait SD units          (1.5)\n"
           "  -mapcols W      mapping columns: 2, 3 (+MAF) or 4 (+flag)    (2)\n"
           "  -absent F       share of mapping rows followed by a variant\n"
           "                  that the genotype file lacks                 (0)\n"
           "  -nweight L      weights per weight-file line, 0 .. 101;\n"
           "                  0 writes no weight file                      (0)\n"
           "  -pfile NAME     phenotype file name in the folder            (pheno.txt)\n"
           "  -gfile NAME     genotype file name                           (geno.txt)\n"
           "  -notext         no text genotype file (with -vcf or -bfile)  (off)\n"
           "  -mfile NAME     mapping file name                            (mapping.txt)\n"
           "  -wfile NAME     weight file name                             (wfile.txt)\n"
           "  -vcf NAME       also write the genotypes as bgzipped VCF with a\n"
           "                  tabix index, or as BCF when NAME ends in .bcf (none)\n"
           "  -bfile PREFIX   also write them as PLINK PREFIX.bed/.bim/.fam  (none)\n"
           "  -help           this text\n";
}

// Ends the program, so whole_number can call it in the middle of a conversion and still return
// only good values.
[[noreturn]] static void bad_number(const char *opt, const char *word)
{
    kill_KOVRAf("Error: Option '%s' needs a number, got '%s'.\n", opt, word);
}

// Whole-word conversions: trailing characters or an empty word are errors.
template <class T> static T whole_number(const char *opt, const char *word)
{
    // from_chars ignores the locale, skips no leading space and takes no plus sign, so '+5' fails.
    // A minus sign is read only for signed and floating types: '-seed -1' is refused here, while
    // '-N -1' converts and is refused later by check_config.
    T value{};
    const char *end = word + std::strlen(word);
    auto [ptr, ec] = std::from_chars(word, end, value);
    // ec covers words without a number and values out of range for T; ptr short of end means
    // characters were left over. For a long, '1e3' stops at the 'e' and is refused, while for a
    // double the same word gives 1000.
    if (ec != std::errc() || ptr != end || *word == '\0') bad_number(opt, word);
    // from_chars reads 'inf' and 'nan' as valid floating-point words, so they need a test of their
    // own.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(value)) bad_number(opt, word);
    return value;
}

// Returns false only after printing the help, when there is nothing to run; true means every word
// was converted, with ranges and combinations still to be checked by run_simulate.
bool parse_sim_options(int argc, const char *const *argv, SimConfig &cfg)
{
    for (int a = 1; a < argc; a++) {
        const std::string opt = argv[a];
        // Help ends the parsing at once: words after it are not looked at, but a bad option before
        // it has already stopped the program.
        if (opt == "-help" || opt == "--help") {
            std::fputs(sim_usage(), stdout);
            return false;
        }
        if (opt == "-dosage") {
            cfg.dosage = true;
            continue;
        }
        if (opt == "-notext") {
            cfg.text = false;
            continue;
        }
        // Lets an unknown option be told apart from a known one that lacks its argument. A new
        // option needs both an entry here and a branch below: with the entry alone its word would
        // be consumed without effect, and with the branch alone it would be refused as unknown.
        static const char *const with_argument[] = {
            "-out", "-seed", "-N", "-M", "-G", "-overlap", "-trait", "-cases", "-cov", "-missing",
            "-common", "-mono", "-causal", "-effect", "-mapcols", "-absent", "-nweight", "-pfile",
            "-gfile", "-mfile", "-wfile", "-vcf", "-bfile", "-spectrum", "-lowfreq"};
        bool known = false;
        for (const char *name : with_argument) known = known || opt == name;
        if (!known) {
            kill_KOVRAf("Error: Unknown command line option '%s'.\n", opt.c_str());
        }
        if (a + 1 >= argc) {
            kill_KOVRAf("Error: Option '%s' needs an argument.\n", opt.c_str());
        }
        // The next word is taken whatever it looks like, so '-effect -1.5' works and '-out -seed'
        // names a folder '-seed'. Advancing a here keeps the loop from reading the argument as an
        // option.
        const char *w = argv[++a];
        const char *o = opt.c_str();
        // The type given to whole_number sets the first limit on a value: uint64_t admits the full
        // seed range, while an int option such as -overlap refuses 3000000000 on the usual 32-bit
        // int.
        if (opt == "-out") cfg.out_dir = w;
        else if (opt == "-pfile") cfg.pheno_name = w;
        else if (opt == "-gfile") cfg.geno_name = w;
        else if (opt == "-mfile") cfg.map_name = w;
        else if (opt == "-wfile") cfg.weight_name = w;
        else if (opt == "-vcf") cfg.vcf_name = w;
        else if (opt == "-bfile") cfg.bfile_name = w;
        else if (opt == "-seed") cfg.seed = whole_number<uint64_t>(o, w);
        else if (opt == "-N") cfg.N = whole_number<long>(o, w);
        else if (opt == "-M") cfg.M = whole_number<long>(o, w);
        else if (opt == "-G") cfg.G = whole_number<long>(o, w);
        else if (opt == "-overlap") cfg.max_genes = whole_number<int>(o, w);
        else if (opt == "-cov") cfg.covariates = whole_number<int>(o, w);
        else if (opt == "-causal") cfg.causal = whole_number<long>(o, w);
        else if (opt == "-mapcols") cfg.map_columns = whole_number<int>(o, w);
        else if (opt == "-nweight") cfg.weights = whole_number<int>(o, w);
        else if (opt == "-cases") cfg.cases = whole_number<double>(o, w);
        else if (opt == "-missing") cfg.missing = whole_number<double>(o, w);
        else if (opt == "-common") cfg.common = whole_number<double>(o, w);
        else if (opt == "-mono") cfg.mono = whole_number<double>(o, w);
        else if (opt == "-effect") cfg.effect = whole_number<double>(o, w);
        else if (opt == "-absent") cfg.absent = whole_number<double>(o, w);
        else if (opt == "-lowfreq") cfg.lowfreq = whole_number<double>(o, w);
        else if (opt == "-spectrum") {
            // Both words assign the flag, so a later 'sequencing' undoes an earlier 'biobank'.
            if (std::strcmp(w, "biobank") == 0) cfg.biobank = true;
            else if (std::strcmp(w, "sequencing") == 0) cfg.biobank = false;
            else {
                kill_KOVRAf("Error: Option '-spectrum' needs 'sequencing' or 'biobank', got '%s'.\n", w);
            }
        }
        else if (opt == "-trait") {
            if (std::strcmp(w, "binary") == 0) cfg.binary = true;
            else if (std::strcmp(w, "quant") == 0) cfg.binary = false;
            else {
                kill_KOVRAf("Error: Option '-trait' needs 'binary' or 'quant', got '%s'.\n", w);
            }
        }
    }
    return true;
}
