// Maximum test: the largest absolute standardized score and its p-value under the joint
// normal distribution of the scores.
#include "vt/max_test.h"

#include <cmath>
#include <vector>

#include "numeric/matrix.h"
#include "numeric/mvn.h"

namespace {

constexpr double MAX_POINTS = 1e9; // no retry spends more integrand evaluations than this

// One stage: the box probability at accuracy abseps with budget maxpts, retried with 2 and
// 4 times the budget. Returns true when an attempt reached the accuracy; *p is the tail
// probability of the last attempt.
bool stage(int n, double w, const double *const *Sigma, double abseps, double *p)
{
    std::vector<double> lower(n + 1, -w), upper(n + 1, w), mu(n + 1, 0.0);
    std::vector<int> infin(n + 1, 2);
    double maxpts = 5000.0 * n * n * n;
    for (int attempt = 0; attempt < 3; attempt++, maxpts *= 2) {
        if (attempt > 0 && maxpts > MAX_POINTS) break;
        double error;
        int inform;
        *p = 1 - mymvn((int)maxpts, abseps, n, lower.data(), upper.data(), infin.data(),
                       mu.data(), Sigma, &error, &inform);
        if (inform == 0) return true;
    }
    return false;
}

} // namespace

double mvn_pvalue(int N_WT, double wstat_max, const double *const *Sigma, int *inform)
{
    double p;
    *inform = 0;
    if (!stage(N_WT, wstat_max, Sigma, 0.01, &p)) {
        *inform = 1;
        return p;
    }
    if (p < 0.1) {
        if (!stage(N_WT, wstat_max, Sigma, p / 100, &p)) {
            *inform = 2;
            return p;
        }
        if (p < 1e-4 && !stage(N_WT, wstat_max, Sigma, 1e-8, &p)) *inform = 3;
    }
    return p;
}

void max_test(int n_thresh, const double *U, const double *const *V, double *T, double *pvalue,
              int *inform)
{
    *inform = 0;
    // A NaN variance counts as valid, as "not positive" cannot be shown for it.
    std::vector<int> valid;
    double t = 0;
    for (int i = 0; i < n_thresh; i++) {
        if (V[i][i] <= 0) continue;
        valid.push_back(i);
        double z = std::fabs(U[i] / std::sqrt(V[i][i]));
        if (z > t) t = z;
    }
    *T = t;
    if (valid.empty()) {
        *pvalue = -999;
        return;
    }
    // Statistics perfectly correlated with an earlier one add nothing to the maximum.
    std::vector<int> kept;
    for (size_t j = 0; j < valid.size(); j++) {
        int b = valid[j];
        bool dup = false;
        for (size_t i = 0; i < j && !dup; i++) {
            int a = valid[i];
            dup = std::fabs(V[a][b] / std::sqrt(V[a][a] * V[b][b]) - 1) < 1e-10;
        }
        if (!dup) kept.push_back(b);
    }
    int n = (int)kept.size();
    DMat Sigma(1, n, 1, n);
    for (int k = 1; k <= n; k++)
        for (int l = 1; l <= n; l++) {
            int a = kept[k - 1], b = kept[l - 1];
            Sigma[k][l] = k == l ? 1.0 : V[a][b] / std::sqrt(V[a][a] * V[b][b]);
        }
    *pvalue = mvn_pvalue(n, t, Sigma, inform);
}
