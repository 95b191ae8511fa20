// Score statistics of resampled traits held in a block, over the nonzero entries of a score
// variable only. Zero entries add nothing to any sum, and the others are taken in subject
// order with the same operations as the dense score, so every |Z| equals the dense one to
// the last bit.
#pragma once

#include <vector>

#include "block.h"
#include "carrier/carriers.h"

// A score variable (burden score, VT row, coded variant), nonzero entries in subject order.
struct SparseScore {
    std::vector<int> idx;
    std::vector<double> val;
    double fixed_var = 0.0;  // quantitative trait: S'S - (Z'S)' Iz (Z'S), the same for every resample
};

// Keeps the nonzero entries of S (N values) and, for a quantitative trait, its fixed variance.
void prepare_score(const ResampleModel &m, const double *S, SparseScore &out);

// The same from the n nonzero entries of S (subjects idx ascending, values val).
void prepare_score_sparse(const ResampleModel &m, int n, const int *idx, const double *val, SparseScore &out);

// |Z| of the score variable against each resample of group g of the block (BLOCK_LANES
// resamples from g BLOCK_LANES on), into T; lanes past the end of the block are left as they were.
void group_stat(const ResampleModel &m, const ResampleBlock &blk, int g, const SparseScore &S, double *T);

// The signed score U (binary: S'(y - mu); quantitative: S' times the residuals, not divided
// by the residual variance) of each resample of group g into U, and with T given its |Z| as
// group_stat has it; lanes past the end of the block are left as they were.
void group_scores(const ResampleModel &m, const ResampleBlock &blk, int g, const SparseScore &S, double *U, double *T);

// The running sums of a score variable against the lanes of group g, carried from one range
// of subjects to the next, for a group too large to stay in cache while every variable
// passes over it. Each variable takes its entries in subject order across the ranges with
// the operations of group_stat (group_scores when only U is asked for), so the finished |Z|
// and U equal theirs to the last bit. The sums of one variable take lane_sums_size doubles.
int lane_sums_size(const ResampleModel &m);
// Advances the sums over the entries from next on whose subject lies below `end`, leaving
// next at the first entry past them. u_only: the signed score alone (a binary trait's
// variance terms are left out; a quantitative trait sums U alone in either case).
void lane_sums_advance(const ResampleModel &m, const ResampleBlock &blk, int g, const SparseScore &S, int end,
                       bool u_only, double *sums, int &next);
// After the last range: U (when given) and |Z| (when given, not after u_only sums) of each
// lane; lanes past the end of the block are left as they were.
void lane_sums_finish(const ResampleModel &m, const ResampleBlock &blk, int g, double fixed_var, const double *sums,
                      double *U, double *T);
// The same sums (binary trait) of a variable whose value changes with the lane: entry k's
// value on lane l at val[k BLOCK_LANES + l], subjects idx (n entries, ascending).
void lane_sums_advance_lanes(const ResampleModel &m, const ResampleBlock &blk, int g, const int *idx,
                             const double *val, int n, int end, double *sums, int &next);

// The EREC statistic of a gene on resampled traits: its variants' weights estimated again
// on every trait, the two weighted scores, the larger |Z|.
struct ErecScore {
    int K = 0;
    double MAF_UB = 0.0, delta = 0.0;
    std::vector<double> maf;          // K
    // Subjects with a nonzero genotype (missing ones filled) in some variant, ascending; for
    // each, its nonzero (variant, genotype) entries in variant order.
    std::vector<int> subj, start, var;
    std::vector<double> x;
    // Per variant, in subject order: its carriers and its missing subjects (binary weights).
    std::vector<int> col_start, col_idx;
    std::vector<int> miss_start, miss_idx;
    std::vector<double> var_x;         // K, quantitative: centred sums of squares
    std::vector<double> centred_zero;  // K, quantitative: 0 - avg_x, a non-carrier's centred genotype
    // Quantitative: the variants whose weights are estimated (maf at most MAF_UB). Their
    // slopes are summed SLOPE_CHUNK variants at a time; chunk c's carriers (subjects with a
    // nonzero genotype in one of its variants) are chunk_subj[chunk_start[c] ..
    // chunk_start[c + 1]), ascending. Carrier k's nonzero genotypes in the chunk are entries
    // [carrier_start[k], carrier_start[k + 1]): the variant's place in the chunk and its
    // centred genotype x - avg_x.
    std::vector<int> rare, chunk_start, chunk_subj, carrier_start;
    std::vector<unsigned char> chunk_place;
    std::vector<double> chunk_centred;
};

// Rare variants whose slope sums run side by side in one pass over the subjects.
inline constexpr int SLOPE_CHUNK = 8;

// From the carrier form of the gene (coded genotypes filled, raw ones for the binary weights).
void prepare_erec_carriers(const ResampleModel &m, const Carriers &c, const double *maf, double MAF_UB, double delta,
                           ErecScore &out);

// The quantitative part of the setup: the rare variants (maf at most MAF_UB) and their slope
// chunks, from the subjects' entries (subj, start, var, x) and the variants' means avg_x (K).
void erec_slope_chunks(const double *maf, double MAF_UB, const std::vector<double> &avg_x, ErecScore &e);

// Variant j's mean and centred sum of squares V into the setup (avg_x: the means so far).
void erec_set_moments(int j, double mean, double V, std::vector<double> &avg_x, ErecScore &e);

// Closes the setup after its last variant: the ends of the entry lists and, for a
// quantitative trait, the slope chunks.
void erec_close_setup(bool binary, const double *maf, double MAF_UB, const std::vector<double> &avg_x, ErecScore &e);

// The EREC statistic against each resample of group g of the block into T (NaN where it
// cannot be formed); lanes past the end of the block are left as they were. w: scratch,
// resized as needed.
void erec_group_stat(const ResampleModel &m, const ResampleBlock &blk, int g, const ErecScore &e,
                     std::vector<double> &w, double *T);

// The EREC statistic of a binary trait through ranges of subjects, in three parts: the case
// counts of every variant's carriers and missing subjects over a first pass of the ranges;
// then the weights (erec_weights); then over a second pass the weighted scores of the
// range's subjects and their running sums (lane_sums_advance_lanes), and erec_finish. Each count and sum takes
// its terms in the order of erec_group_stat, so the statistic equals its own to the last bit.
// The counts take erec_counts_size doubles, with 2 K cursors.
int erec_counts_size(const ErecScore &e);
void erec_counts_start(const ErecScore &e, double *counts, int *next);
void erec_counts_advance(const ResampleBlock &blk, int g, const ErecScore &e, int end, double *counts, int *next);
// The variants' weights on each lane's trait into w01 (2 K BLOCK_LANES: those of the first
// score, then of the second); binary: from the finished case counts; quantitative: from the
// slopes, summed into slope (K x BLOCK_LANES). not_a_number[l]: a weight of lane l is not a
// number.
void erec_weights(const ResampleModel &m, const ResampleBlock &blk, int g, const ErecScore &e, const double *counts,
                  double *slope, double *w01, bool *not_a_number);
// The two weighted scores of subjects [k0, k1) of e.subj on each lane, into s0 and s1
// ((k1 - k0) x BLOCK_LANES each).
void erec_subject_scores(const ErecScore &e, const double *w01, int k0, int k1, double *s0, double *s1);
// The statistic from the two scores' |Z| (NaN on the lanes whose weights were not numbers).
void erec_finish(const ResampleBlock &blk, int g, const double *Z0, const double *Z1, const bool *not_a_number,
                 double *T);
