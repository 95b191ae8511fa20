// Subjects grouped by equal covariate rows and equal fitted probability, for the counted sums
// of the saddlepoint.
#include <algorithm>
#include <cstring>
#include <numeric>

#include "spa_groups.h"

SpaGroups spa_groups(long N, long D, const double *const *z, const double *mu)
{
    // Equal means equal bits, so that a group's terms are those of each of its subjects.
    const auto same = [&](long i, long j) {
        return std::memcmp(&mu[i], &mu[j], sizeof(double)) == 0 &&
               std::memcmp(z[i], z[j], static_cast<size_t>(D) * sizeof(double)) == 0;
    };
    const auto before = [&](long i, long j) {
        if (mu[i] != mu[j]) return mu[i] < mu[j];
        for (long d = 0; d < D; d++)
            if (z[i][d] != z[j][d]) return z[i][d] < z[j][d];
        return i < j;
    };
    std::vector<long> order(static_cast<size_t>(N));
    std::iota(order.begin(), order.end(), 0L);
    std::sort(order.begin(), order.end(), before);
    SpaGroups g;
    g.of.assign(static_cast<size_t>(N), 0);
    for (long k = 0; k < N; k++) {
        const long i = order[static_cast<size_t>(k)];
        if (k == 0 || !same(i, order[static_cast<size_t>(k - 1)])) {
            if (static_cast<long>(g.first.size()) >= N / 16) return {};
            g.first.push_back(i);
        }
        g.of[static_cast<size_t>(i)] = static_cast<int>(g.first.size() - 1);
    }
    return g;
}
