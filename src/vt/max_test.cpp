// Maximum test: the largest absolute standardized score and its p-value under the joint
// normal distribution of the scores.
#include "vt/max_test.h"

#include <cmath>
#include <vector>

#include "numeric/matrix.h"
#include "numeric/mvn.h"

namespace {

constexpr double MAX_POINTS = 1e9; // no retry spends more integrand evaluations than this

// The tail P(max_i |Z_i| >= t) is split into the disjoint events "variable i is the first
// to leave [-t, t]":
//   P(max |Z| >= t) = sum_i P(|Z_i| >= t, |Z_j| < t for j < i).
// Each term is a small probability of its own. Integrating the complement of the box
// instead loses the tail: the box probability is close to 1 and the adaptive rule, aiming at
// an absolute error, never samples the corners of the cube where the tail lies. Here the
// variable that leaves the box has a one-sided limit, so the integrator puts its points in
// that tail and its error is measured against the term itself. The two tails of |Z_i| >= t
// are mirror images (Z and -Z have one distribution, the box is symmetric), so the upper
// one is integrated and doubled.
struct TailTerms {
    int n;
    double t;
    const double *const *Sigma;
    std::vector<double> lower, upper, mu, value, error;
    std::vector<int> infin;
    std::vector<char> done; // term computed to the error stored beside it

    TailTerms(int n_, double t_, const double *const *S)
        : n(n_), t(t_), Sigma(S), lower(n_ + 1, -t_), upper(n_ + 1, t_), mu(n_ + 1, 0.0),
          value(n_ + 1, 0.0), error(n_ + 1, 0.0), infin(n_ + 1, 2), done(n_ + 1, 0)
    {
    }
};

// 2 P(Z_i >= t, |Z_j| < t for j < i) with error at most tol, retried with twice and four
// times the budget; false when no attempt reached tol.
bool term(TailTerms &tt, int i, double tol, double *value, double *error)
{
    tt.lower[i] = tt.t;
    tt.infin[i] = 1;
    bool ok = false;
    double maxpts = 5000.0 * tt.n * tt.n * tt.n;
    for (int attempt = 0; attempt < 3 && !ok; attempt++, maxpts *= 2) {
        if (attempt > 0 && maxpts > MAX_POINTS) break;
        int inform;
        // only variables 1..i are bounded: the leading i x i block of Sigma is the problem
        *value = 2 * mymvn((int)maxpts, tol / 2, i, tt.lower.data(), tt.upper.data(),
                           tt.infin.data(), tt.mu.data(), tt.Sigma, error, &inform);
        *error *= 2;
        ok = inform == 0;
    }
    tt.lower[i] = -tt.t;
    tt.infin[i] = 2;
    return ok;
}

// The tail probability with total error at most eps (the sum of the terms' error
// estimates). The allowance not used by a term passes on to the later ones, which have more
// dimensions and cost more; a term computed in an earlier stage to within its allowance is
// reused. Returns false when some term missed its allowance; *p is the sum all the same.
bool tail(TailTerms &tt, double eps, double *p)
{
    bool ok = true;
    double left = eps, sum = 0;
    for (int i = 1; i <= tt.n; i++) {
        double tol = std::fmax(left / (tt.n - i + 1), eps / tt.n);
        if (!(tt.done[i] && tt.error[i] <= tol)) {
            tt.done[i] = term(tt, i, tol, &tt.value[i], &tt.error[i]);
            ok = ok && tt.done[i];
        }
        left -= tt.error[i];
        sum += tt.value[i];
    }
    *p = sum;
    return ok;
}

} // namespace

double mvn_pvalue(int N_WT, double wstat_max, const double *const *Sigma, int *inform)
{
    *inform = 0;
    TailTerms tt(N_WT, wstat_max, Sigma);
    double p;
    if (!tail(tt, 0.01, &p)) {
        *inform = 1;
        return p;
    }
    if (p < 0.1) {
        double eps2 = p / 100;
        if (!tail(tt, eps2, &p)) {
            *inform = 2;
            return p;
        }
        // below p = 1e-6 the second stage already asked for more than 1e-8
        if (p < 1e-4 && eps2 > 1e-8 && !tail(tt, 1e-8, &p)) *inform = 3;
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
