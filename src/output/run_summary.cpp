/*
 * Gathers counts and smallest p-values while a run goes on and turns them into the closing text.
 * variant and gene take one result at a time and feed keep, which holds one entry per test name in
 * order of first appearance; text then reads the totals. When a stage tested nothing, the input
 * data is scanned again with the configured limits to name the reason, so that work is done just
 * in that case.
 */
#include "run_summary.h"

#include <cstdio>
#include <unordered_set>

#include "com_output.h"
#include "format.h"
#include "gene_output.h"
#include "input/gene_map.h"
#include "input/genotype.h"
#include "nullmodel/nullmodel.h"

void RunSummary::keep(std::vector<Smallest> &list, const char *test, double p, const std::string &where)
{
    Smallest *s = nullptr;
    for (Smallest &e : list)
        if (e.test == test) s = &e;
    if (!s) s = &list.emplace_back(Smallest{test, PVALUE_NOT_COMPUTED, ""});
    if (pvalue_ok(p) && (!pvalue_ok(s->p) || p < s->p)) *s = {test, p, where};
}

void RunSummary::variant(const std::string &snpID, const ComResult &r, int perm_flag)
{
    variants_++;
    const bool computed = pvalue_ok(r.pvalue);  // else the whole row is NA
    if (!computed) variants_without_p_++;
    keep(variant_smallest_, "P-value", r.pvalue, snpID);
    // In a row without a computed P-value the resampled one is not used either, so it cannot
    // become the smallest.
    if (perm_flag) keep(variant_smallest_, "P-value_R", computed ? r.pvalue_perm : PVALUE_NOT_COMPUTED, snpID);
}

void RunSummary::gene(const RunConfig &cfg, const GeneResult *r)
{
    if (!r) {
        genes_too_rare_++;
        return;
    }
    genes_++;
    gene_pvalues(cfg, *r, gene_pvalues_);
    for (const auto &[test, p] : gene_pvalues_) keep(gene_smallest_, test, p, r->geneID);
}

static std::string smallest_lines(const char *what, const std::vector<RunSummary::Smallest> &list)
{
    std::string out;
    char buf[512];
    for (const auto &s : list) {
        if (!pvalue_ok(s.p))
            std::snprintf(buf, sizeof buf, "    smallest %-10s NA (no %s has this p-value)\n", s.test.c_str(), what);
        else
            std::snprintf(buf, sizeof buf, "    smallest %-10s %.4E  %s\n", s.test.c_str(), s.p, s.where.c_str());
        out += buf;
    }
    return out;
}

static std::string format(const char *fmt, double a, double b = 0)
{
    char buf[256];
    // When fmt has a single conversion, the second number is passed but ignored, as printf allows.
    std::snprintf(buf, sizeof buf, fmt, a, b);
    return buf;
}

// Why no common variant was tested: the first filter that no variant passes.
static std::string no_variant_why(const RunConfig &cfg, const GenoData &geno)
{
    // Each count takes in the variants that pass one more filter, so the first zero names the
    // filter that stopped them all. If none is zero, what remains is a lack of variation.
    long common = 0, called = 0;
    for (long k = 0; k < geno.NROW; k++) {
        if (!(geno.maf[k] > cfg.MAF_C)) continue;
        common++;
        if (geno.naRate[k] <= cfg.NA_UB) called++;
    }
    if (geno.NROW == 0) return "the genotype file has no variant";
    if (common == 0) return format("no variant has a MAF above %g (-com)", cfg.MAF_C);
    // NA_UB bounds the missing rate, so the message shows its complement: 0.05 is printed as a
    // call rate of 0.95.
    if (called == 0) return format("no variant with a MAF above %g reaches the call rate %g (-CR)", cfg.MAF_C, 1 - cfg.NA_UB);
    return format("every variant with a MAF above %g and the call rate %g is monomorphic", cfg.MAF_C, 1 - cfg.NA_UB);
}

// Why no gene was tested.
static std::string no_gene_why(const RunConfig &cfg, const GeneMap &map, const GenoData &geno, long too_rare)
{
    // The set makes each lookup constant time on average; one match ends the search, as the
    // question is just whether the two files share a name.
    const std::unordered_set<std::string> names(geno.snpID.begin(), geno.snpID.begin() + geno.NROW);
    bool found = false;
    for (long i = 0; i < map.NROW && !found; i++) found = names.count(map.snpID[i]) > 0;
    if (!found) return "no variant of the mapping file was found in the genotype file";
    if (too_rare > 0)
        return format("every gene with selected variants has fewer than %g minor alleles (-MAC) or all its variants "
                      "above the MAF bound %g (-MAF)",
                      cfg.MAC_LB, cfg.MAF_UB);
    return format("no variant of the mapping file has a MAF of at most %g (-MAF), the call rate %g (-CR) and two "
                  "genotypes",
                  cfg.MAF_UB, 1 - cfg.NA_UB);
}

std::string RunSummary::text(const RunConfig &cfg, const GeneMap &map, const GenoData &geno) const
{
    std::string out = "\nSummary:\n";
    if (cfg.DOCOM) {
        if (variants_ == 0) {
            out += "  Single variants: none tested: " + no_variant_why(cfg, geno) + ".\n";
        } else {
            out += "  Single variants: " + std::to_string(variants_) + " tested";
            if (variants_without_p_) out += " (" + std::to_string(variants_without_p_) + " without variance, no p-value)";
            out += ".\n" + smallest_lines("variant", variant_smallest_);
        }
    }
    if (cfg.DORARE) {
        if (genes_ == 0) {
            out += "  Genes: none of " + std::to_string(map.N_GENE) + " tested: " +
                   no_gene_why(cfg, map, geno, genes_too_rare_) + ".\n";
        } else {
            // Genes not handed to gene() are found by subtraction: 20 mapped, 15 tested and 2 too
            // rare leave 3. This needs gene() to be called at most once per gene.
            const long unselected = map.N_GENE - genes_ - genes_too_rare_;
            out += "  Genes: " + std::to_string(genes_) + " of " + std::to_string(map.N_GENE) + " tested.\n";
            if (unselected)
                out += "  Genes skipped, no variant passing the MAF, call-rate and polymorphism filters: " +
                       std::to_string(unselected) + ".\n";
            if (genes_too_rare_)
                out += "  Genes skipped, all variants above the MAF bound or too few minor alleles (warned): " +
                       std::to_string(genes_too_rare_) + ".\n";
            out += smallest_lines("gene", gene_smallest_);
        }
    }
    return out;
}

