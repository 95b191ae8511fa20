// Maximum test: the largest absolute standardized score and its p-value under the joint
// normal distribution of the scores.
#include "vt/max_test.h"

#include <cmath>
#include <limits>
#include <vector>

#include "numeric/matrix.h"
#include "numeric/mvn.h"
#include "numeric/mvn_lattice.h"
#include "numeric/pvalue.h"

namespace {

constexpr double MAX_POINTS = 1e9; // no retry spends more integrand evaluations than this
// The adaptive integrator takes at most this many statistics.
constexpr int ADAPTIVE_DIMENSION = 19;
// Integrand evaluations of the lattice rules in one stage, and the seed of their shifts.
constexpr int64_t LATTICE_POINTS = int64_t{1} << 24;
constexpr uint64_t LATTICE_SEED = 20021;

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
    std::vector<double> &lower, &upper, &mu, &value, &error;
    std::vector<int> &infin;
    std::vector<char> &done; // term computed to the error stored beside it

    // The arrays live in w, kept from call to call.
    TailTerms(int n_, double t_, const double *const *S, MaxTestWork &w)
        : n(n_), t(t_), Sigma(S), lower(w.lower), upper(w.upper), mu(w.mu), value(w.value), error(w.error),
          infin(w.infin), done(w.done)
    {
        const size_t m = static_cast<size_t>(n_) + 1;
        lower.assign(m, -t_), upper.assign(m, t_), mu.assign(m, 0.0), value.assign(m, 0.0), error.assign(m, 0.0);
        infin.assign(m, 2), done.assign(m, 0);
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

// 2 P(Z_i >= t, |Z_j| < t for j < i) by the lattice rules with error at most tol, the variables
// 1..i of C (n x n, row-major, 0-based) taken; false when tol was not reached.
bool lattice_term(int n, const std::vector<double> &C, double t, int i, double tol, double *value, double *error)
{
    std::vector<double> sub((size_t)i * i), lower(i, -t), upper(i, t);
    for (int a = 0; a < i; a++)
        for (int b = 0; b < i; b++) sub[(size_t)a * i + b] = C[(size_t)a * n + b];
    lower[i - 1] = t;
    upper[i - 1] = std::numeric_limits<double>::infinity();
    int inform;
    *value = 2 * mvn_box_lattice(i, sub.data(), lower.data(), upper.data(), tol / 2, LATTICE_POINTS, LATTICE_SEED + i,
                                 error, &inform);
    *error *= 2;
    return inform == 0;
}

// As tail() above, the terms from the lattice rules.
bool lattice_tail(int n, const std::vector<double> &C, double t, double eps, std::vector<double> &value,
                  std::vector<double> &error, std::vector<char> &done, double *p)
{
    bool ok = true;
    double left = eps, sum = 0;
    for (int i = 1; i <= n; i++) {
        double tol = std::fmax(left / (n - i + 1), eps / n);
        if (!(done[i] && error[i] <= tol)) {
            done[i] = lattice_term(n, C, t, i, tol, &value[i], &error[i]);
            ok = ok && done[i];
        }
        left -= error[i];
        sum += value[i];
    }
    *p = sum;
    return ok;
}

} // namespace

double mvn_pvalue_lattice(int n, double t, const double *C, int *inform)
{
    *inform = 0;
    std::vector<double> Cv(C, C + (size_t)n * n), value(n + 1, 0.0), error(n + 1, 0.0);
    std::vector<char> done(n + 1, 0);
    double p;
    if (!lattice_tail(n, Cv, t, 0.01, value, error, done, &p)) {
        *inform = 1;
        return p;
    }
    if (p < 0.1) {
        double eps2 = p / 100;
        if (!lattice_tail(n, Cv, t, eps2, value, error, done, &p)) {
            *inform = 2;
            return p;
        }
        if (p < 1e-4 && eps2 > 1e-8 && !lattice_tail(n, Cv, t, 1e-8, value, error, done, &p)) *inform = 3;
    }
    return p;
}

// mvn_pvalue with the terms' arrays in w.
static double mvn_pvalue(int N_WT, double wstat_max, const double *const *Sigma, int *inform, MaxTestWork &w)
{
    *inform = 0;
    TailTerms tt(N_WT, wstat_max, Sigma, w);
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

double mvn_pvalue(int N_WT, double wstat_max, const double *const *Sigma, int *inform)
{
    MaxTestWork w;
    return mvn_pvalue(N_WT, wstat_max, Sigma, inform, w);
}

void max_test(int n_thresh, const double *U, const double *const *V, double *T, double *pvalue,
              int *inform)
{
    MaxTestWork w;
    max_test(n_thresh, U, V, T, pvalue, inform, w);
}

void max_test(int n_thresh, const double *U, const double *const *V, double *T, double *pvalue,
              int *inform, MaxTestWork &w)
{
    *inform = 0;
    // A NaN variance counts as valid, as "not positive" cannot be shown for it.
    std::vector<int> &valid = w.valid;
    valid.clear();
    double t = 0;
    for (int i = 0; i < n_thresh; i++) {
        if (V[i][i] <= 0) continue;
        valid.push_back(i);
        double z = std::fabs(U[i] / std::sqrt(V[i][i]));
        if (z > t) t = z;
    }
    *T = t;
    if (valid.empty()) {
        *pvalue = PVALUE_NO_STATISTIC;
        return;
    }
    // Statistics perfectly correlated with an earlier one, in either sign, add nothing to the
    // maximum of |Z|.
    std::vector<int> &kept = w.kept;
    kept.clear();
    for (size_t j = 0; j < valid.size(); j++) {
        int b = valid[j];
        bool dup = false;
        for (size_t i = 0; i < j && !dup; i++) {
            int a = valid[i];
            dup = std::fabs(std::fabs(V[a][b] / std::sqrt(V[a][a] * V[b][b])) - 1) < 1e-10;
        }
        if (!dup) kept.push_back(b);
    }
    int n = (int)kept.size();
    // A larger matrix serves: the integrator reads rows and columns 1..n only.
    if (w.Sigma.nrows() < n) w.Sigma = DMat(1, n, 1, n);
    DMat &Sigma = w.Sigma;
    std::vector<double> &C = w.C;
    C.resize((size_t)n * n);
    for (int k = 1; k <= n; k++)
        for (int l = 1; l <= n; l++) {
            int a = kept[k - 1], b = kept[l - 1];
            Sigma[k][l] = k == l ? 1.0 : V[a][b] / std::sqrt(V[a][a] * V[b][b]);
            C[(size_t)(k - 1) * n + (l - 1)] = Sigma[k][l];
        }
    // The adaptive integrator's factor breaks down on a singular matrix (its rounding-sized
    // pivots divide the rows after them), and it takes at most 19 statistics: the lattice rules
    // integrate such problems on the independent directions of the factor.
    bool finite = true;
    for (double c : C) finite = finite && std::isfinite(c);
    if (finite && (n > ADAPTIVE_DIMENSION || correlation_rank(n, C.data(), w.A, w.left) < n))
        *pvalue = mvn_pvalue_lattice(n, t, C.data(), inform);
    else
        *pvalue = mvn_pvalue(n, t, Sigma, inform, w);
}
