/*
 * Builds the tab-separated single-variant table as text and writes it to its path: the header
 * first, then rows appended one at a time. The same perm_flag must be passed for header and rows,
 * or their columns no longer line up.
 */
#include "com_output.h"

#include "format.h"
#include "result_files.h"
#include "text_file.h"

std::string com_header(int perm_flag)
{
    std::string h = "SNP_ID\tP-value";
    if (perm_flag) h += "\tP-value_R";
    h += "\tU\tV\tZ\n";
    return h;
}

std::string com_row(const std::string &snpID, const ComResult &r, int perm_flag)
{
    std::string line = snpID;
    if (!pvalue_ok(r.pvalue)) {
        // One NA for each column after the SNP_ID: five with the resampling column, four without
        // it.
        line += perm_flag ? "\tNA\tNA\tNA\tNA\tNA\n" : "\tNA\tNA\tNA\tNA\n";
        return line;
    }
    append_pvalue(line, r.pvalue);
    if (perm_flag) append_pvalue(line, r.pvalue_perm);
    append_field(line, "%.9E", r.U);
    append_field(line, "%.9E", r.V);
    append_field(line, "%.4E", r.Z);
    line += '\n';
    return line;
}

static void write_com(const std::string &path, const std::string &text, bool append)
{
    write_text_or_stop(path, text, append, "Error: Cannot create output file '%s'.\n");
}

void create_com_output(const std::string &path, int perm_flag) { write_com(path, com_header(perm_flag), false); }

void finish_com_output(const std::string &path) { finish_output(path); }

void append_com_row(const std::string &path, const std::string &snpID, const ComResult &r, int perm_flag)
{
    write_com(path, com_row(snpID, r, perm_flag), true);
}
