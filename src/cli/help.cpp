/*
 * Answers requests for the help text or the version on standard output. print_information scans
 * the command line with the same table the option parser uses, and help_text prints that table, so
 * an option added there appears in the help without a change here. Both texts are built as whole
 * strings before they are written.
 */
#include "help.h"

#include <cstdio>
#include <cstring>

#include <gsl/gsl_version.h>
#include <htslib/hts.h>

#include "option_table.h"
#include "version.h"

static const char INTRO[] =
    "Usage: kovra [options]\n"
    "\n"
    "Association tests of sequencing data with a trait: single common variants (-com) and\n"
    "genes of rare variants (burden T1, T5, MB, VT, SKAT, customized weights), with asymptotic\n"
    "and, on request, resampling p-values. The trait is binary when every value is 0 or 1.\n";

// The widths 24 and 15 are minimums, so a longer word shifts the rest of its row instead of being
// cut. The whole row has room for 255 characters, newline included.
static std::string option_line(const std::string &words, const char *fallback, const char *effect)
{
    char line[256];
    std::snprintf(line, sizeof line, "  %-24s %-15s %s\n", words.c_str(), fallback, effect);
    return line;
}

static const char MORE[] =
    "\n"
    "Input formats (plain text, tab-separated, no header):\n"
    "  phenotype  one line per subject: ID, trait, covariates\n"
    "  genotype   one line per variant: name, then one genotype (0 to 2, or NA) per subject\n"
    "             in the order of the phenotype file\n"
    "  mapping    gene, variant [, MAF [, VT threshold flag 0 or 1]]\n"
    "  weights    gene, variant, 1 to 101 weights (blank-separated)\n"
    "  With -vcf or -bfile the phenotype IDs are matched to the genotype samples.\n"
    "\n"
    "Example:\n"
    "  kovra -pfile pheno.txt -gfile geno.txt -mfile mapping.txt -com 0.05 -out run1\n"
    "\n"
    "Full documentation: " KOVRA_DOC_ADDRESS ".\n";

std::string help_text()
{
    std::string out = INTRO + ("\n" + option_line("Option", "Default", "Effect"));
    const char *group = nullptr;
    for (const OptionEntry &o : option_table()) {
        // A heading is written whenever the group differs from the previous entry's, so table
        // order decides the layout.
        if (!group || std::strcmp(group, o.group) != 0) {
            group = o.group;
            out += "\n" + std::string(group) + ":\n";
        }
        out += option_line(std::string(o.name) + " " + o.value, o.fallback, o.effect);
    }
    out += "\nInformation:\n" + option_line("-help, -h, --help", "", "this text") +
           option_line("-version, --version", "", "the version and the versions of the libraries");
    return out + MORE;
}

std::string version_text()
{
    return std::string("KOVRA ") + KOVRA_VERSION + " (" + KOVRA_RELEASE_DATE + ")\n" + "GSL " + GSL_VERSION +
           "\n" + "htslib " + hts_version() + "\n";
}

bool print_information(int argc, const char *const *argv)
{
    for (int i = 1; i < argc; i++) {
        const char *w = argv[i];
        if (is_help_word(w) || is_version_word(w)) {
            std::fputs((is_help_word(w) ? help_text() : version_text()).c_str(), stdout);
            return true;
        }
        const OptionEntry *opt = find_option(w);
        if (!opt) return false;  // the run reports the unknown word
        // Steps over the option's argument, so in "-out -h" the -h is a prefix and not a call for
        // help.
        if (opt->arg != Arg::None) i++;
    }
    return false;
}
