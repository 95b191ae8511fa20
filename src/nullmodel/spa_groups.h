// Subjects grouped by equal covariate rows and equal fitted probability. The null model finds
// the groups once when saddlepoint p-values are asked for; the saddlepoint's counted sums read
// them.
#pragma once

#include <vector>

// Subjects with equal covariate rows and equal fitted probability have the same adjusted value
// for equal values of the tested variable, and so the same term of K: a set of n groups
// (subject i in group of[i], first[c] a subject of group c) lets K sum over the pairs of group
// and value that occur. n = 0: no groups.
struct SpaGroupView {
    long n = 0;
    const int *of = nullptr;
    const long *first = nullptr;
};

// The groups of a sample, owned; empty (n = 0) when there are more than N / 16 of them, where
// counting would save little (say, with a continuous covariate).
struct SpaGroups {
    std::vector<int> of;
    std::vector<long> first;
    SpaGroupView view() const { return {static_cast<long>(first.size()), of.data(), first.data()}; }
};
SpaGroups spa_groups(long N, long D, const double *const *z, const double *mu);
