// The gene result file: its header for the model and switches in force, one row per analysed
// gene, and the creation of the score logs before the gene loop.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/config.h"
#include "numeric/pvalue.h"

// One analysed gene as its row shows it. Every p-value slot starts at PVALUE_NOT_COMPUTED,
// the mark of a p-value that was not computed (written "NA").
struct GeneResult {
    static constexpr double NC = PVALUE_NOT_COMPUTED;
    std::string geneID;
    double pvalue[3] = {NC, NC, NC};      // T1, T5, MB asymptotic p-values
    double pvalue_perm[3] = {NC, NC, NC}; // their resampling p-values
    double U[3] = {0, 0, 0}, V[3] = {0, 0, 0}, Z[3] = {0, 0, 0};
    int mac_fix[3] = {0, 0, 0};
    double pvalue_vt = NC, pvalue_skat = NC, pvalue_multi = NC;
    double pvalue_perm_vt = NC;
    double pvalue_opp = NC;  // EREC's p-value (EREC_R), from resampling alone
    double pvalue_skato = NC, pvalue_acatv = NC, pvalue_omni = NC;  // -omnibus
    // -omnibus with -resample: the resampling p-values of SKAT, SKAT-O and ACAT-V, and the
    // Cauchy combination of the gene's resampling p-values
    double pvalue_perm_skat = NC, pvalue_perm_skato = NC, pvalue_perm_acatv = NC, pvalue_perm_omni = NC;
};

// Messages of a score log that cannot be created or appended to (a printf format of its path).
inline constexpr const char *SCORE_LOG_CANNOT = "Error: Cannot create '%s'.\n";
inline constexpr const char *MULTI_LOG_CANNOT = "Error: Cannot create multivariate test log '%s'.\n";
inline constexpr const char *OUTPUT_CANNOT = "Error: Cannot create output file '%s'.\n";

// The header line (with its newline) for cfg's model, weight file and resampling switches.
std::string gene_header(const RunConfig &cfg);

// The gene's row (with its newline), field for field under gene_header(cfg).
std::string gene_row(const RunConfig &cfg, const GeneResult &r);

// The p-value columns of the gene's row, named as in the header, with PVALUE_NOT_COMPUTED
// where the row shows "NA", into out (emptied first; its room is kept).
void gene_pvalues(const RunConfig &cfg, const GeneResult &r, std::vector<std::pair<const char *, double>> &out);

// Creates vtlog and skatlog (and multilog with a weight file) empty, then the gene result
// file with its header. A file that cannot be created stops the run.
void create_gene_files(const RunConfig &cfg);

// The gene stage is over: the score logs and the gene result file take their names.
void finish_gene_files(const RunConfig &cfg);
