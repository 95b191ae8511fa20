/*
 * Builds the loading summary as one string, one labelled count per line, and leaves printing to
 * the caller.
 */
#include "data_summary.h"

#include <cstdio>

std::string format_data_summary(long n_gene, long n_snp, long n_subjects, long P, long left_out)
{
    std::string text = "\nDATA SUMMARY:\n";
    // The longest line, a 29-character label with a 20-character long, a newline and the
    // terminator, takes 51 bytes.
    char buf[64];
    if (n_gene >= 0) {
        std::snprintf(buf, sizeof buf, "#GENE = %ld\n", n_gene);
        text += buf;
    }
    std::snprintf(buf, sizeof buf, "#SNP_ALL = %ld\n", n_snp);
    text += buf;
    std::snprintf(buf, sizeof buf, "#SUBJECTS = %ld\n", n_subjects);
    text += buf;
    std::snprintf(buf, sizeof buf, "#COVARIATES = %ld\n", P - 1);
    text += buf;
    if (left_out >= 0) {
        std::snprintf(buf, sizeof buf, "#SAMPLES_WITHOUT_PHENOTYPE = %ld\n", left_out);
        text += buf;
    }
    return text;
}
