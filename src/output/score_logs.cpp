/*
 * Formats a gene's scores and covariance matrix as tab-separated text, one line per column, for
 * the caller to write. The three block functions differ in their leading fields and share the
 * covariance part. Each reserves its estimated size first to spare the string repeated growth; the
 * estimate has no effect on the content.
 */
#include "score_logs.h"

#include "format.h"

// Room for the fields of a score log line: "\t%E" (15 with a three-digit exponent), "\t%d"
// (12), "\t%.9E" (18) and its p-value (12).
constexpr size_t E_ROOM = 15, D_ROOM = 12, SCORE_ROOM = 18, P_ROOM = 12;

// Room for the covariance rows of a K x K block: the lower triangle's fields, and "\t0" above.
static size_t cov_room(size_t K) { return SCORE_ROOM * K * (K + 1) / 2 + 2 * K * (K - 1) / 2; }

// A row has K fields whatever i is, so the columns stay aligned: row 1 of K = 3 gives cov[1][0],
// cov[1][1] and 0. Values above the diagonal are not read.
static void append_cov_row(std::string &block, const double *const *cov, int i, int K)
{
    for (int j = 0; j < K; j++) {
        if (j <= i)
            append_field(block, "%.9E", cov[i][j]);
        else
            block += "\t0";
    }
}

std::string skat_log_block(const std::string &geneID, const std::vector<std::string> &snpID, const double *maf,
                           const int *mac, const double *U, const double *const *cov, int K,
                           const double *pvalue)
{
    const size_t k = static_cast<size_t>(K);
    // The 2 is for the tab after the gene and the newline. For K = 3, cov_room adds 6 fields of 18
    // and 3 of 2, 114 in all.
    size_t room = k * (geneID.size() + 2 + E_ROOM + D_ROOM + SCORE_ROOM + (pvalue ? P_ROOM : 0)) + cov_room(k);
    for (int i = 0; i < K; i++) room += snpID[i].size();
    std::string block;
    block.reserve(room);
    for (int i = 0; i < K; i++) {
        block += geneID;
        block += '\t';
        block += snpID[i];
        append_field(block, "%E", maf[i]);
        append_field(block, "%d", mac[i]);
        append_field(block, "%.9E", U[i]);
        append_cov_row(block, cov, i, K);
        if (pvalue) append_pvalue(block, pvalue[i]);
        block += "\n";
    }
    return block;
}

std::string vt_log_block(const std::string &geneID, const double *thresh, const int *mac, const double *U,
                         const double *const *cov, int n_thresh)
{
    const size_t n = static_cast<size_t>(n_thresh);
    std::string block;
    // The 1 is the newline; the tabs are counted within the field sizes.
    block.reserve(n * (geneID.size() + 1 + E_ROOM + D_ROOM + SCORE_ROOM) + cov_room(n));
    for (int j = 0; j < n_thresh; j++) {
        block += geneID;
        append_field(block, "%E", thresh[j]);
        append_field(block, "%d", mac[j]);
        append_field(block, "%.9E", U[j]);
        append_cov_row(block, cov, j, n_thresh);
        block += "\n";
    }
    return block;
}

std::string multi_log_block(const std::string &geneID, const int *mac, const double *U, const double *const *cov,
                            int n_weight)
{
    const size_t n = static_cast<size_t>(n_weight);
    std::string block;
    // No E_ROOM here, as these lines carry no MAF or threshold.
    block.reserve(n * (geneID.size() + 1 + D_ROOM + SCORE_ROOM) + cov_room(n));
    for (int k = 0; k < n_weight; k++) {
        block += geneID;
        append_field(block, "%d", mac[k]);
        append_field(block, "%.9E", U[k]);
        append_cov_row(block, cov, k, n_weight);
        block += "\n";
    }
    return block;
}
