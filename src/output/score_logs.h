// The blocks one gene appends to the three score logs: per candidate column its score and the
// lower triangle of the covariance row, "\t0" standing above the diagonal.
#pragma once

#include <string>
#include <vector>

// SNP score log: "%s\t%s\t%E\t%d\t%.9E" (gene, variant, MAF, MAC, score), then the row.
// With pvalue (-omnibus) each line ends with the variant's own score-test p-value.
std::string skat_log_block(const std::string &geneID, const std::vector<std::string> &snpID, const double *maf,
                           const int *mac, const double *U, const double *const *cov, int K,
                           const double *pvalue = nullptr);

// VT score log: "%s\t%E\t%d\t%.9E" (gene, threshold, MAC, score), then the row.
std::string vt_log_block(const std::string &geneID, const double *thresh, const int *mac, const double *U,
                         const double *const *cov, int n_thresh);

// Customized-weight score log: "%s\t%d\t%.9E" (gene, carrier count, score), then the row.
std::string multi_log_block(const std::string &geneID, const int *mac, const double *U, const double *const *cov,
                            int n_weight);
