// The single-variant result file: its header and one row per tested common variant.
#pragma once

#include <string>

#include "numeric/pvalue.h"

// One tested common variant as its row shows it. A p-value slot holding PVALUE_NOT_COMPUTED was not
// computed (written "NA").
struct ComResult {
    double pvalue = PVALUE_NOT_COMPUTED;      // asymptotic p-value
    double pvalue_perm = PVALUE_NOT_COMPUTED; // resampling p-value (column only with resampling)
    double U = 0.0, V = 0.0, Z = 0.0;
};

// The message of a single-variant result file that cannot be created or appended to (a printf
// format of its path).
inline constexpr const char *COM_OUTPUT_CANNOT = "Error: Cannot create output file '%s'.\n";

// "SNP_ID\tP-value[\tP-value_R]\tU\tV\tZ[\tBETA\tSE]\n"; BETA and SE with -effects.
std::string com_header(int perm_flag, int effects = 0);

// The variant's row with its newline; the whole row after the name is NA when the asymptotic
// p-value was not computed.
std::string com_row(const std::string &snpID, const ComResult &r, int perm_flag, int effects = 0);

// Creates the file from empty with its header; stops the run when it cannot.
void create_com_output(const std::string &path, int perm_flag, int effects = 0);

// The single-variant stage is over: the file takes its name.
void finish_com_output(const std::string &path);
