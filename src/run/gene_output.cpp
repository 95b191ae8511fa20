/*
 * Formats the gene result file and starts the logs. create_gene_files must run before
 * append_gene_row, since it empties the files and writes the header that the rows extend.
 * gene_header and gene_row test the same settings in the same order, which is what keeps each
 * value under its title.
 */
#include "gene_output.h"

#include "format.h"
#include "text_file.h"

static bool additive(const RunConfig &cfg) { return !cfg.DOCMC && !cfg.DOREC; }

std::string gene_header(const RunConfig &cfg)
{
    std::string h;
    if (additive(cfg)) {
        h = "GENE_ID\tT1_P\tT5_P\tMB_P\tVT_P\tSKAT_P";
        if (cfg.mwf) h += "\tMAX_P";
        if (cfg.PERM_FLAG) h += "\tT1_R\tT5_R\tMB_R\tVT_R\tEREC_R";
        h += "\tT1_U\tT1_V\tT1_Z\tT5_U\tT5_V\tT5_Z\tMB_U\tMB_V\tMB_Z\tT1_MAC\tT5_MAC\tMB_MAC";
    } else {
        h = "GENE_ID\tT1_P\tT5_P\tVT_P\tSKAT_P";
        if (cfg.PERM_FLAG) h += "\tT1_R\tT5_R\tVT_R";
        h += "\tT1_U\tT1_V\tT1_Z\tT5_U\tT5_V\tT5_Z\tT1_MAC\tT5_MAC";
    }
    return h + "\n";
}

// A resampling p-value is shown only beside a computed asymptotic one. A resampling value
// that was itself not computed is "NA" too, never the 99.0 mark printed as a number.
static void append_perm(std::string &line, double asymptotic, double perm)
{
    // Passing 99.0 makes append_pvalue write "NA" when the asymptotic test gave nothing.
    append_pvalue(line, pvalue_ok(asymptotic) ? perm : 99.0);
}

std::string gene_row(const RunConfig &cfg, const GeneResult &r)
{
    const int F = cfg.N_FIX;
    std::string line = r.geneID;
    // F must agree with the header's model: 3 for additive, 2 otherwise. An additive row with
    // weights and resampling has 24 fields: 1 name, 6 p-values, 5 resampling values, 9 statistics
    // and 3 counts.
    for (int t = 0; t < F; t++) append_pvalue(line, r.pvalue[t]);
    append_pvalue(line, r.pvalue_vt);
    append_pvalue(line, r.pvalue_skat);
    if (additive(cfg) && cfg.mwf) append_pvalue(line, r.pvalue_multi);
    if (cfg.PERM_FLAG) {
        for (int t = 0; t < F; t++) append_perm(line, r.pvalue[t], r.pvalue_perm[t]);
        append_perm(line, r.pvalue_vt, r.pvalue_perm_vt);
        // This value has no asymptotic partner in the row, so it bypasses append_perm.
        if (additive(cfg)) append_pvalue(line, r.pvalue_opp);
    }
    for (int t = 0; t < F; t++) {
        if (!pvalue_ok(r.pvalue[t])) {
            // Three fields are still written, or the later columns would shift left.
            line += "\tNA\tNA\tNA";
            continue;
        }
        append_field(line, "%.9E", r.U[t]);
        append_field(line, "%.9E", r.V[t]);
        append_field(line, "%.4E", r.Z[t]);
    }
    for (int t = 0; t < F; t++) append_field(line, "%d", r.mac_fix[t]);
    return line + "\n";
}

static void write_output(const RunConfig &cfg, const std::string &text, bool append)
{
    write_text_or_stop(cfg.output, text, append, "Error: Cannot create output file '%s'.\n");
}

void create_gene_files(const RunConfig &cfg)
{
    // Empty text with append false leaves an empty log, so blocks from an earlier run do not
    // remain.
    write_text_or_stop(cfg.vtlog, "", false, "Error: Cannot create '%s'.\n");
    write_text_or_stop(cfg.skatlog, "", false, "Error: Cannot create '%s'.\n");
    if (cfg.mwf) write_text_or_stop(cfg.multilog, "", false, "Error: Cannot create multivariate test log '%s'.\n");
    write_output(cfg, gene_header(cfg), false);
}

void append_gene_row(const RunConfig &cfg, const GeneResult &r) { write_output(cfg, gene_row(cfg, r), true); }
