// Resampling written out from its definition, to check the program's resampling p-values
// against: the two Wichmann-Hill streams with plain modular products, the shuffle, the
// Bernoulli bootstrap, a refit of the null model for every resample (no coefficient pool),
// the EREC statistic and the adaptive schedule with its counts. Only the null-model and
// score kernels of the program are used.
#pragma once

#include <cmath>
#include <functional>
#include <vector>

#include "input/phenotype.h"
#include "numeric/matrix.h"

using Column = std::vector<double>;
using Matrix = std::vector<Column>; // [subject][variant]

// A null model and the trait it was fitted to.
struct RefNull {
    Column trait, centerY, v;
    DMat Iz;
    double SigmaSQ = 0.0;
};

// Thrown by RefResampler::draw for a bootstrap trait without a case or without a control.
struct RefOneClass {
    long s;
};

class RefResampler {
public:
    explicit RefResampler(const PhenoData &t);
    // Streams back to their seeds; the next draw is resample 0.
    void reset();
    // Draws the next resample, numbered s, and refits its null model.
    void draw(long s);

    // Z of S against the asymptotic null model (the trait itself).
    double asymptotic_z(const Column &S) const;
    // |Z| of S against the null model that the observed statistics of resampling use (the
    // standardized trait for a quantitative trait) and against the current resample's.
    double observed(const Column &S) const { return std::fabs(z_of(obs_, S)); }
    double resampled(const Column &S) const { return std::fabs(z_of(perm_, S)); }
    // The EREC statistic on the observed trait and on the current resample; x0 the genotypes
    // as read (-1 missing), x the analysed ones.
    double erec_observed(const Matrix &x0, const Matrix &x, double delta) const { return erec(obs_, x0, x, delta); }
    double erec_resampled(const Matrix &x0, const Matrix &x, double delta) const { return erec(perm_, x0, x, delta); }

    // The binary bootstrap probabilities (empty unless binary with covariates).
    const Column &pY() const { return pY_; }

private:
    double z_of(const RefNull &m, const Column &S) const;
    double erec(const RefNull &m, const Matrix &x0, const Matrix &x, double delta) const;
    double next_uniform(long long st[3]);
    void shuffle();

    long N_, D_;
    bool binary_;
    const double *const *z_;
    RefNull asym_, obs_, perm_;
    Column RY_, addZ_, pY_, fixed_;
    std::vector<int> per_;
    long long main_[3], permst_[3];
};

// One test of the adaptive schedule.
struct RefTest {
    double observed = 0.0;
    bool part = false;
    double count = 0, p = 99.0;
    long resamples = 0;  // after the last step the test took part in
    bool warned = false; // below 1e-4 after one million resamples without a larger maximum
};

// Runs the schedule: stats(s, running, T) draws resample s and fills T[t] at least for the
// tests still running. MORE > 0 allows resamples past one million up to MORE.
using RefStats = std::function<void(long s, const std::vector<char> &running, Column &T)>;
void ref_schedule(std::vector<RefTest> &tests, long MORE, const RefStats &stats);
