// The null models of a run of consecutive resamples, generated apart from each other (each
// from the streams positioned at its own first draw) and shared by every variant and gene
// being resampled.
#pragma once

#include <vector>

#include "model.h"
#include "numeric/aligned.h"

// Resamples whose statistics are computed side by side.
inline constexpr int BLOCK_LANES = 8;

struct ResampleBlock {
    int N = 0, D = 0;
    long s0 = 0;  // first resample index
    int n = 0;    // resamples held
    // Per subject and resample, interleaved by groups of BLOCK_LANES resamples: entry
    // (i, lane) of group g at (g N + i) BLOCK_LANES + lane, so that one pass over a score
    // variable's entries serves every resample of a group. Lanes past the last resample, and
    // those of a trait no model fits, hold zeros.
    LineArray trait_lanes;    // the resampled trait; quantitative: less its mean, summed in subject order
    LineArray centerY_lanes;  // its residuals
    LineArray v_lanes;        // variance weights (binary)
    std::vector<double> Iz;        // n x D x D: inverse information (binary), row-major
    std::vector<double> SigmaSQ;   // n: residual variance (quantitative)
    std::vector<double> cases;     // n: cases of the trait (binary)
    std::vector<ResampleStatus> status;  // n: how the generation went

    const double *Iz_of(int b) const { return &Iz[static_cast<size_t>(b) * D * D]; }
    int groups() const { return (n + BLOCK_LANES - 1) / BLOCK_LANES; }
    const double *trait_group(int g) const { return &trait_lanes[static_cast<size_t>(g) * N * BLOCK_LANES]; }
    const double *centerY_group(int g) const { return &centerY_lanes[static_cast<size_t>(g) * N * BLOCK_LANES]; }
    const double *v_group(int g) const { return &v_lanes[static_cast<size_t>(g) * N * BLOCK_LANES]; }
};

// Bytes one resample of a block takes for N subjects and D columns.
double resample_bytes(int N, int D);
// Resamples per block within `bytes`: whole lane groups, at least one.
int block_capacity(int N, int D, double bytes);
// What a block of a run on `threads` threads may take, within `share` bytes: the standard
// 64 MB while that gives each thread four lane groups; at larger N, two lane groups per
// thread, as each group then has work enough to keep its thread busy; never less than one
// lane group.
double resample_block_bytes(int N, int D, int threads, double share);

// Generates resamples [s0, s0 + n) into blk over `threads` threads. With `fit` set each
// resample's coefficients are refitted (and kept in the pool below one million); otherwise
// they come from the pool, or are the observed ones with the intercept alone. blk.status
// tells of refits that did not converge and of traits that no model fits.
void generate_block(const ResampleModel &m, CoefficientPool &pool, long s0, int n, bool fit, int threads,
                    ResampleBlock &blk);
