#include "gene_select.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>

void index_map_variants(const GeneMap &map, const GenoData &geno, VariantIndex &index)
{
    // Only names that the map mentions are hashed; the genotype names are scanned once.
    struct Chain {
        long first = -1, last = -1;
    };
    std::unordered_map<std::string_view, Chain> chains;
    chains.reserve(static_cast<size_t>(map.NROW));
    for (long r = 0; r < map.NROW; r++) chains.try_emplace(map.snpID[r]);

    index.next_same.assign(static_cast<size_t>(geno.NROW), -1);
    for (long r = 0; r < geno.NROW; r++) {
        auto it = chains.find(geno.snpID[r]);
        if (it == chains.end()) continue;
        Chain &c = it->second;
        if (c.first < 0)
            c.first = r;
        else
            index.next_same[c.last] = r;
        c.last = r;
    }
    index.map_first.resize(static_cast<size_t>(map.NROW));
    for (long r = 0; r < map.NROW; r++) index.map_first[r] = chains.find(map.snpID[r])->second.first;
}

void init_gene_selection(long M, int ext_thresh, GeneSelection &sel)
{
    sel.genek_index = DVec(0, M - 1);
    std::fill_n(sel.genek_index.get(), M, 0.0);
    if (ext_thresh) {
        sel.thresh_index = IVec(0, static_cast<int>(M - 1));
        std::fill_n(sel.thresh_index.get(), M, 0);
    }
    sel.rows.clear();
    sel.n_thresh = 0;
}

static bool in_maf_range(double maf, double MAF_UB) { return maf >= 1e-10 && maf <= MAF_UB; }

// The per-row conditions of the genotype row r for each map form (W = 2, 3 or 4).
static bool row_passes(const GenoData &geno, long r, int W, double MAF_UB, double NA_UB)
{
    if (!(geno.naRate[r] <= NA_UB)) return false;
    if (W == 4) return true;
    if (!(geno.maf[r] >= 1e-10) || geno.singular[r] != 0) return false;
    return W == 3 || geno.maf[r] <= MAF_UB;
}

long select_gene_variants(const GeneMap &map, long g, const GenoData &geno, const VariantIndex &index,
                          double MAF_UB, double NA_UB, GeneSelection &sel)
{
    // As if the marks of all M rows were cleared: only the previous gene's rows are non-zero.
    for (long r : sel.rows) {
        sel.genek_index[r] = 0.0;
        if (map.EXT_THRESH) sel.thresh_index[r] = 0;
    }
    sel.rows.clear();

    const int W = map.EXT_THRESH ? 4 : map.maf_flag ? 2 : 3;
    for (long m = map.gene_start[g]; m < map.gene_start[g + 1]; m++) {
        if (W >= 3 && !in_maf_range(map.maf[m], MAF_UB)) continue;
        long r = index.map_first[m];
        while (r >= 0 && !row_passes(geno, r, W, MAF_UB, NA_UB)) r = index.next_same[r];
        if (r < 0) continue;
        // Every mark is at least 1e-10, so a zero mark means the row is new to the gene.
        if (sel.genek_index[r] == 0.0) sel.rows.push_back(r);
        sel.genek_index[r] = W == 2 ? geno.maf[r] : map.maf[m];
        if (W == 4) sel.thresh_index[r] = map.thresh[m];
    }
    std::sort(sel.rows.begin(), sel.rows.end());

    // The thresholds the matrix step collects: one per selected row whose flag is set.
    sel.n_thresh = 0;
    if (W == 4)
        for (long r : sel.rows) sel.n_thresh += sel.thresh_index[r] != 0;
    return static_cast<long>(sel.rows.size());
}
