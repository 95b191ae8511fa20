/*
 * Builds the tab-separated text of the single-variant table and creates and finishes its file; a
 * row is returned as a string, and appending it is left to the caller. Header and rows must be
 * given the same two switches, or values fall under the wrong names.
 */
#include "com_output.h"

#include <cmath>

#include "format.h"
#include "result_files.h"
#include "text_file.h"

std::string com_header(int perm_flag, int effects)
{
    std::string h = "SNP_ID\tP-value";
    if (perm_flag) h += "\tP-value_R";
    h += "\tU\tV\tZ";
    if (effects) h += "\tBETA\tSE";
    return h + "\n";
}

std::string com_row(const std::string &snpID, const ComResult &r, int perm_flag, int effects)
{
    std::string line = snpID;
    // With both switches on, this branch yields seven NA fields, one for each header column after
    // the name.
    if (!pvalue_ok(r.pvalue)) {
        line += perm_flag ? "\tNA\tNA\tNA\tNA\tNA" : "\tNA\tNA\tNA\tNA";
        if (effects) line += "\tNA\tNA";
        return line + "\n";
    }
    append_pvalue(line, r.pvalue);
    if (perm_flag) append_pvalue(line, r.pvalue_perm);
    append_field(line, "%.9E", r.U);
    append_field(line, "%.9E", r.V);
    append_field(line, "%.4E", r.Z);
    if (effects) {
        // The score-based one-step estimate of the variant's effect and its standard error.
        append_field(line, "%.4E", r.U / r.V);
        append_field(line, "%.4E", 1 / std::sqrt(r.V));
    }
    line += '\n';
    return line;
}

void create_com_output(const std::string &path, int perm_flag, int effects)
{
    write_text_or_stop(path, com_header(perm_flag, effects), false, COM_OUTPUT_CANNOT);
}

void finish_com_output(const std::string &path) { finish_output(path); }
