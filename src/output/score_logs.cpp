#include "score_logs.h"

#include "format.h"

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
    std::string block;
    for (int i = 0; i < K; i++) {
        block += geneID + "\t" + snpID[i];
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
    std::string block;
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
    std::string block;
    for (int k = 0; k < n_weight; k++) {
        block += geneID;
        append_field(block, "%d", mac[k]);
        append_field(block, "%.9E", U[k]);
        append_cov_row(block, cov, k, n_weight);
        block += "\n";
    }
    return block;
}
