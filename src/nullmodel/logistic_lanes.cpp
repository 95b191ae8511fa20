// Logistic fits of up to eight traits side by side. Each lane runs the Newton-Raphson
// iteration of logisticReg_v0 on its own trait, step for step and halving for halving; one
// pass over the subjects serves every lane, so the sums of the score and the information
// vectorize across traits while each lane's sums keep subject order. exp and log stay one
// library call per subject and lane. The null model of the fitted lanes reuses the exp
// values of the fit's last pass, which are those at the final coefficients.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "logistic_lanes.h"
#include "logistic_terms.h"
#include "nullmodel.h"
#include "numeric/by_columns.h"
#include "numeric/linalg.h"
#include "numeric/matrix.h"

namespace {

constexpr int L = LOGISTIC_LANES;

// A value of each lane. It goes by reference only, so that no call passes a vector by value.
typedef double LaneVec __attribute__((vector_size(L * sizeof(double)), aligned(sizeof(double))));
KOVRA_ALWAYS_INLINE void load(LaneVec &v, const double *p) { std::memcpy(&v, p, sizeof v); }
KOVRA_ALWAYS_INLINE void store(double *p, const LaneVec &v) { std::memcpy(p, &v, sizeof v); }

// Where a lane stands: it needs a Newton step from its current coefficients, its trial
// coefficients are a full step, they are a halved step, or it has finished.
enum Phase { NEWTON, FULL_STEP, HALVED_STEP, DONE };

// Where each lane stands, with the shared arrays of the caller's work: value (i, l) at
// i L + l, coefficient (d, l) at d L + l.
struct Lanes {
    int N, D;
    const double *y;  // N x L: the traits
    LogisticLanesWork &a;
    Phase phase[L];
    int halvings[L], steps[L];
    double loglik1[L], loglik2[L];
};

// Linear predictors of every lane at coefficients b (D x L), vectorized across lanes; each
// lane's sum runs over the columns in order, as linear_predictor does.
template <int K> KOVRA_ALWAYS_INLINE void predictor_pass(int N, int D, const double *const *x, const double *b, double *etas)
{
    const int n = logistic_columns<K>(D);
    for (int i = 0; i < N; i++) {
        const double *xi = x[i];
        LaneVec eta{}, bd;
        for (int d = 0; d < n; d++) {
            load(bd, &b[d * L]);
            eta += bd * xi[d];
        }
        store(&etas[static_cast<size_t>(i) * L], eta);
    }
}

// loglik of logisticReg_v0 for every lane not done, at its trial coefficients: first the
// predictors of every lane, then each lane's exp, log and sum in subject order.
template <int K> KOVRA_ALWAYS_INLINE void loglik_pass(const double *const *x, Lanes &w)
{
    double *etas = w.a.eta.data(), *e = w.a.e.data();
    predictor_pass<K>(w.N, w.D, x, w.a.b2.data(), etas);
    for (int l = 0; l < L; l++) {
        if (w.phase[l] == DONE) continue;
        double sum = 0.0, last_eta = std::numeric_limits<double>::quiet_NaN(), last_e = 0.0, last_log = 0.0;
        for (int i = 0; i < w.N; i++) {
            const size_t at = static_cast<size_t>(i) * L + l;
            const double eta = etas[at];
            if (eta != last_eta) {
                last_eta = eta;
                last_e = std::exp(eta);
                last_log = std::log(last_e + 1.0);
            }
            e[at] = last_e;
            sum += eta * w.y[at] - last_log;
        }
        w.loglik2[l] = sum;
    }
}

// score_information of logisticReg_v0 on every lane (those that need no step just compute
// values nobody reads). One vector holds a value of each lane; its operations are the
// scalar ones lane by lane, so each lane's sums are those of the one-trait fit.
template <int K> KOVRA_ALWAYS_INLINE void information_pass(const double *const *x, Lanes &w)
{
    const int n = logistic_columns<K>(w.D);
    LogisticLanesWork &a = w.a;
    // With K fixed the sums stay in vector registers and overwrite U and I at the end;
    // otherwise they are added up in U and I.
    LaneVec fixed_u[K ? K : 1], fixed_info[K ? K * K : 1];
    for (int k = 0; k < (K ? K : 1); k++) fixed_u[k] = LaneVec{};
    for (int k = 0; k < (K ? K * K : 1); k++) fixed_info[k] = LaneVec{};
    if constexpr (K == 0) {
        std::fill(a.U.begin(), a.U.end(), 0.0);
        std::fill(a.I.begin(), a.I.end(), 0.0);
    }
    for (int i = 0; i < w.N; i++) {
        const double *xi = x[i];
        LaneVec e, y;
        load(e, &a.e[static_cast<size_t>(i) * L]);
        load(y, &w.y[static_cast<size_t>(i) * L]);
        const LaneVec r = y - e / (1.0 + e);
        const LaneVec wt = e / ((1.0 + e) * (1.0 + e));
        for (int d = 0; d < n; d++) {
            const double xd = xi[d];
            if constexpr (K != 0) {
                fixed_u[d] += r * xd;
                for (int dd = 0; dd < n; dd++) fixed_info[d * n + dd] += wt * xd * xi[dd];
            } else {
                LaneVec sum;
                double *ud = &a.U[static_cast<size_t>(d) * L];
                load(sum, ud);
                sum += r * xd;
                store(ud, sum);
                for (int dd = 0; dd < n; dd++) {
                    double *at = &a.I[(static_cast<size_t>(d) * n + dd) * L];
                    load(sum, at);
                    sum += wt * xd * xi[dd];
                    store(at, sum);
                }
            }
        }
    }
    if constexpr (K != 0) {
        for (int k = 0; k < n; k++) store(&a.U[static_cast<size_t>(k) * L], fixed_u[k]);
        for (int k = 0; k < n * n; k++) store(&a.I[static_cast<size_t>(k) * L], fixed_info[k]);
    }
}

// Halves lane l's step: its next trial.
void halve(Lanes &w, int l)
{
    LogisticLanesWork &a = w.a;
    for (int d = 0; d < w.D; d++) {
        a.step[d * L + l] /= 2.0;
        a.b2[d * L + l] = a.b1[d * L + l] + a.step[d * L + l];
    }
}

// Sizes the work arrays for N subjects and D columns. A lane's values are written before
// the lane reads them; the passes also compute idle lanes from whatever those hold, and
// nobody reads the results.
void size_work(LogisticLanesWork &a, int N, int D)
{
    const size_t NL = static_cast<size_t>(N) * L, DL = static_cast<size_t>(D) * L;
    a.e.resize(NL);
    a.eta.resize(NL);
    a.b1.resize(DL);
    a.b2.resize(DL);
    a.step.resize(DL);
    a.U.resize(DL);
    a.I.resize(DL * D);
    if (a.inv.nrows() != D) a.inv = DMat(1, D, 1, D);
}

// Inverts lane l's D x D matrix M (interleaved D x D x L) into inv[1..D][1..D]; a singular
// one is kept in error and false returned.
bool invert_lane(const double *M, int D, int l, DMat &inv, std::exception_ptr &error)
{
    for (int d = 0; d < D; d++)
        for (int dd = 0; dd < D; dd++) inv[d + 1][dd + 1] = M[(static_cast<size_t>(d) * D + dd) * L + l];
    try {
        invv(inv, D);
    } catch (...) {
        error = std::current_exception();
        return false;
    }
    return true;
}

template <int K>
KOVRA_ALWAYS_INLINE void fit_lanes(int N, int D, const bool *active, const double *y, const double *const *x,
                                   LogisticLanesWork &a, double *const *vbeta, int *status, std::exception_ptr *error)
{
    size_work(a, N, D);
    Lanes w{N, D, y, a, {}, {}, {}, {}, {}};
    DMat &inv_I = a.inv;
    std::fill(a.b1.begin(), a.b1.end(), 0.0);
    std::fill(a.b2.begin(), a.b2.end(), 0.0);
    int live = 0;
    for (int l = 0; l < L; l++) {
        w.phase[l] = DONE;
        if (!active[l]) continue;
        error[l] = nullptr;
        status[l] = LOGISTIC_NOT_CONVERGED;
        double ysum = 0.0;
        for (int i = 0; i < N; i++) ysum += y[static_cast<size_t>(i) * L + l];
        const double yfreq = ysum / N;
        a.b1[l] = std::log(yfreq / (1.0 - yfreq));
        a.b2[l] = a.b1[l];
        w.phase[l] = NEWTON;
        w.steps[l] = 0;
        live++;
    }
    if (live == 0) return;
    loglik_pass<K>(x, w);
    for (int l = 0; l < L; l++) w.loglik1[l] = w.loglik2[l];

    while (live > 0) {
        bool newton = false;
        for (int l = 0; l < L; l++) newton |= w.phase[l] == NEWTON;
        if (newton) information_pass<K>(x, w);
        for (int l = 0; l < L; l++) {
            if (w.phase[l] != NEWTON) continue;
            if (!invert_lane(a.I.data(), D, l, inv_I, error[l])) {
                // Only this lane's fit ends; the caller learns why.
                w.phase[l] = DONE;
                live--;
                continue;
            }
            for (int d = 0; d < D; d++) {
                double s = 0.0;
                for (int dd = 0; dd < D; dd++) s += inv_I[d + 1][dd + 1] * a.U[dd * L + l];
                a.step[d * L + l] = s;
                a.b2[d * L + l] = a.b1[d * L + l] + s;
            }
            w.phase[l] = FULL_STEP;
        }
        if (live == 0) break;
        loglik_pass<K>(x, w);
        for (int l = 0; l < L; l++) {
            const double ll1 = w.loglik1[l], ll2 = w.loglik2[l];
            if (w.phase[l] == FULL_STEP && ll1 > ll2) {
                // Step halving; a NaN on either side compares false and takes the full step.
                w.phase[l] = HALVED_STEP;
                w.halvings[l] = 0;
                halve(w, l);
                continue;
            }
            if (w.phase[l] == HALVED_STEP && !(ll2 >= ll1) && w.halvings[l] + 1 < LOGISTIC_MAX_HALVINGS) {
                w.halvings[l]++;
                halve(w, l);
                continue;
            }
            if (w.phase[l] != FULL_STEP && w.phase[l] != HALVED_STEP) continue;
            // The exp values of this last pass are those at the lane's new coefficients.
            for (int d = 0; d < D; d++) a.b1[d * L + l] = a.b2[d * L + l];
            w.steps[l]++;
            // A new log-likelihood of exactly 0 makes the quotient inf or NaN: not converged.
            const bool converged = std::fabs((ll2 - ll1) / ll2) < LOGISTIC_REL_TOL;
            if (converged || w.steps[l] == LOGISTIC_MAX_STEPS) {
                status[l] = converged ? LOGISTIC_CONVERGED : LOGISTIC_NOT_CONVERGED;
                w.phase[l] = DONE;
                live--;
                continue;
            }
            w.loglik1[l] = ll2;
            w.phase[l] = NEWTON;
        }
    }
    for (int l = 0; l < L; l++)
        if (active[l] && !error[l])
            for (int d = 0; d < D; d++) vbeta[l][d] = a.b1[d * L + l];
}

// null_quantities of score_yz_gamma on every lane: the residuals, the variance weights and
// the sums of Z'WZ in vectors of the lanes' values, each lane's sums in subject order.
template <int K>
KOVRA_ALWAYS_INLINE void null_lanes(int N, int D, const bool *active, const double *y, const double *const *z,
                                    const double *const *gamma, bool fitted, LogisticLanesWork &a, double *centerY,
                                    double *v, double *const *Iz, std::exception_ptr *error)
{
    const int n = logistic_columns<K>(D);
    size_work(a, N, D);
    if (!fitted) {
        for (int l = 0; l < L; l++)
            for (int d = 0; d < D; d++) a.b2[d * L + l] = active[l] ? gamma[l][d] : 0.0;
        predictor_pass<K>(N, D, z, a.b2.data(), a.eta.data());
        for (int l = 0; l < L; l++) {
            if (!active[l]) continue;
            double last_eta = std::numeric_limits<double>::quiet_NaN(), last_e = 0.0;
            for (int i = 0; i < N; i++) {
                const size_t at = static_cast<size_t>(i) * L + l;
                if (a.eta[at] != last_eta) last_eta = a.eta[at], last_e = std::exp(last_eta);
                a.e[at] = last_e;
            }
        }
    }
    LaneVec fixed_V3[K ? K * K : 1];
    for (int k = 0; k < (K ? K * K : 1); k++) fixed_V3[k] = LaneVec{};
    if constexpr (K == 0) std::fill(a.I.begin(), a.I.end(), 0.0);
    for (int i = 0; i < N; i++) {
        const double *zi = z[i];
        const size_t at = static_cast<size_t>(i) * L;
        LaneVec e, yi;
        load(e, &a.e[at]);
        load(yi, &y[at]);
        const LaneVec vi = e / ((e + 1.0) * (e + 1.0));
        store(&v[at], vi);
        const LaneVec r = yi - e / (e + 1.0);
        store(&centerY[at], r);
        for (int d = 0; d < n; d++)
            for (int dd = 0; dd < n; dd++) {
                if constexpr (K != 0) {
                    fixed_V3[d * n + dd] += vi * zi[d] * zi[dd];
                } else {
                    LaneVec sum;
                    double *s = &a.I[(static_cast<size_t>(d) * n + dd) * L];
                    load(sum, s);
                    sum += vi * zi[d] * zi[dd];
                    store(s, sum);
                }
            }
    }
    if constexpr (K != 0)
        for (int k = 0; k < n * n; k++) store(&a.I[static_cast<size_t>(k) * L], fixed_V3[k]);
    DMat &inv_V3 = a.inv;
    for (int l = 0; l < L; l++) {
        if (!active[l]) continue;
        error[l] = nullptr;
        if (!invert_lane(a.I.data(), D, l, inv_V3, error[l])) continue;
        for (int d = 0; d < D; d++)
            for (int dd = 0; dd < D; dd++) Iz[l][d * D + dd] = inv_V3[dd + 1][d + 1];
    }
}

}  // namespace

KOVRA_WIDE_CLONES
void logisticReg_lanes(int N, int D, const bool *active, const double *y, const double *const *x,
                       LogisticLanesWork &w, double *const *vbeta, int *status, std::exception_ptr *error)
{
    by_columns(D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA {
        fit_lanes<decltype(K)::value>(N, D, active, y, x, w, vbeta, status, error);
    });
}

KOVRA_WIDE_CLONES
void score_yz_gamma_lanes(int N, int D, const bool *active, const double *y, const double *const *z,
                          const double *const *gamma, bool fitted, LogisticLanesWork &w, double *centerY, double *v,
                          double *const *Iz, std::exception_ptr *error)
{
    by_columns(D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA {
        null_lanes<decltype(K)::value>(N, D, active, y, z, gamma, fitted, w, centerY, v, Iz, error);
    });
}
