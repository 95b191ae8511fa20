// The closing summary of a completed run, written on standard error: how many variants and
// genes were tested, why genes were skipped, and the smallest p-value of each test.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "cli/config.h"

struct ComResult;
struct GeneResult;
struct GeneMap;
struct GenoData;

class RunSummary {
public:
    // A tested common variant and its row.
    void variant(const std::string &snpID, const ComResult &r, int perm_flag);
    // A gene with selected variants: its row, or nullptr when it was skipped with the
    // warning that its variants are above the MAF bound or below the MAC bound.
    void gene(const RunConfig &cfg, const GeneResult *r);

    // The summary text for the stages cfg ran; a stage that tested nothing says why.
    std::string text(const RunConfig &cfg, const GeneMap &map, const GenoData &geno) const;

    struct Smallest {
        std::string test;  // the result file's column
        double p;          // PVALUE_NOT_COMPUTED while no row had this p-value
        std::string where; // the variant or gene
    };

private:
    static void keep(std::vector<Smallest> &list, const char *test, double p, const std::string &where);

    long variants_ = 0, variants_without_p_ = 0;
    long genes_ = 0, genes_too_rare_ = 0;
    std::vector<Smallest> variant_smallest_, gene_smallest_;
    std::vector<std::pair<const char *, double>> gene_pvalues_;  // the last gene's, kept for the next
};
