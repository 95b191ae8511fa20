// Logistic fits of up to eight traits side by side. Each lane runs the Newton-Raphson
// iteration of logisticReg_v0 on its own trait, step for step and halving for halving; one
// pass over the subjects serves every lane, so the sums of the score and the information
// vectorize across traits while each lane's sums keep subject order. exp and log stay one
// library call per subject and lane.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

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

// Arrays of the lanes, interleaved: value (i, l) at i L + l, coefficient (d, l) at d L + l.
struct Lanes {
    int N, D;
    std::vector<double> y, e, eta;    // N x L: traits, exp of the predictors of the last pass, predictors
    std::vector<double> b1, b2, step;  // D x L: current and trial coefficients, the step
    std::vector<double> U, I;          // D x L and D x D x L: score and information
    Phase phase[L];
    int halvings[L], steps[L];
    double loglik1[L], loglik2[L];
};

// loglik of logisticReg_v0 for every lane not done, at its trial coefficients: first the
// predictors of every lane (vectorized across lanes), then each lane's exp, log and sum in
// subject order.
template <int K> KOVRA_ALWAYS_INLINE void loglik_pass(const double *const *x, Lanes &w)
{
    const int n = logistic_columns<K>(w.D);
    const double *b = w.b2.data();
    double *etas = w.eta.data();
    for (int i = 0; i < w.N; i++) {
        const double *xi = x[i];
        LaneVec eta{}, bd;
        for (int d = 0; d < n; d++) {
            load(bd, &b[d * L]);
            eta += bd * xi[d];
        }
        store(&etas[static_cast<size_t>(i) * L], eta);
    }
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
            w.e[at] = last_e;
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
    // With K fixed the sums stay in vector registers; otherwise they live in U and I.
    LaneVec fixed_u[K ? K : 1], fixed_info[K ? K * K : 1];
    for (int k = 0; k < (K ? K : 1); k++) fixed_u[k] = LaneVec{};
    for (int k = 0; k < (K ? K * K : 1); k++) fixed_info[k] = LaneVec{};
    std::fill(w.U.begin(), w.U.end(), 0.0);
    std::fill(w.I.begin(), w.I.end(), 0.0);
    for (int i = 0; i < w.N; i++) {
        const double *xi = x[i];
        LaneVec e, y;
        load(e, &w.e[static_cast<size_t>(i) * L]);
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
                double *ud = &w.U[static_cast<size_t>(d) * L];
                load(sum, ud);
                sum += r * xd;
                store(ud, sum);
                for (int dd = 0; dd < n; dd++) {
                    double *at = &w.I[(static_cast<size_t>(d) * n + dd) * L];
                    load(sum, at);
                    sum += wt * xd * xi[dd];
                    store(at, sum);
                }
            }
        }
    }
    if constexpr (K != 0) {
        for (int k = 0; k < n; k++) store(&w.U[static_cast<size_t>(k) * L], fixed_u[k]);
        for (int k = 0; k < n * n; k++) store(&w.I[static_cast<size_t>(k) * L], fixed_info[k]);
    }
}

// Halves lane l's step: its next trial.
void halve(Lanes &w, int l)
{
    for (int d = 0; d < w.D; d++) {
        w.step[d * L + l] /= 2.0;
        w.b2[d * L + l] = w.b1[d * L + l] + w.step[d * L + l];
    }
}

template <int K>
KOVRA_ALWAYS_INLINE void fit_lanes(int N, int D, int lanes, const double *const *y, const double *const *x,
                                   double *const *vbeta, int *status, std::exception_ptr *error)
{
    Lanes w;
    w.N = N, w.D = D;
    const size_t NL = static_cast<size_t>(N) * L, DL = static_cast<size_t>(D) * L;
    w.y.assign(NL, 0.0);
    w.e.assign(NL, 0.0);
    w.eta.assign(NL, 0.0);
    w.b1.assign(DL, 0.0);
    w.b2.assign(DL, 0.0);
    w.step.assign(DL, 0.0);
    w.U.assign(DL, 0.0);
    w.I.assign(DL * D, 0.0);
    DMat inv_I(1, D, 1, D);
    int live = 0;
    for (int l = 0; l < L; l++) {
        w.phase[l] = DONE;
        if (l >= lanes) continue;
        error[l] = nullptr;
        status[l] = LOGISTIC_NOT_CONVERGED;
        double ysum = 0.0;
        for (int i = 0; i < N; i++) {
            w.y[static_cast<size_t>(i) * L + l] = y[l][i];
            ysum += y[l][i];
        }
        const double yfreq = ysum / N;
        w.b1[l] = std::log(yfreq / (1.0 - yfreq));
        w.b2[l] = w.b1[l];
        w.phase[l] = NEWTON;
        w.steps[l] = 0;
        live++;
    }
    loglik_pass<K>(x, w);
    for (int l = 0; l < lanes; l++) w.loglik1[l] = w.loglik2[l];

    while (live > 0) {
        bool newton = false;
        for (int l = 0; l < L; l++) newton |= w.phase[l] == NEWTON;
        if (newton) information_pass<K>(x, w);
        for (int l = 0; l < L; l++) {
            if (w.phase[l] != NEWTON) continue;
            for (int d = 0; d < D; d++)
                for (int dd = 0; dd < D; dd++) inv_I[d + 1][dd + 1] = w.I[(static_cast<size_t>(d) * D + dd) * L + l];
            try {
                invv(inv_I, D);
            } catch (...) {
                // Only this lane's fit ends; the caller learns why.
                error[l] = std::current_exception();
                w.phase[l] = DONE;
                live--;
                continue;
            }
            for (int d = 0; d < D; d++) {
                double s = 0.0;
                for (int dd = 0; dd < D; dd++) s += inv_I[d + 1][dd + 1] * w.U[dd * L + l];
                w.step[d * L + l] = s;
                w.b2[d * L + l] = w.b1[d * L + l] + s;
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
            for (int d = 0; d < D; d++) w.b1[d * L + l] = w.b2[d * L + l];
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
    for (int l = 0; l < lanes; l++)
        for (int d = 0; d < D; d++) vbeta[l][d] = w.b1[d * L + l];
}

}  // namespace

KOVRA_WIDE_CLONES
void logisticReg_lanes(int N, int D, int lanes, const double *const *y, const double *const *x, double *const *vbeta,
                       int *status, std::exception_ptr *error)
{
    by_columns(D, [&](auto K) KOVRA_ALWAYS_INLINE_LAMBDA {
        fit_lanes<decltype(K)::value>(N, D, lanes, y, x, vbeta, status, error);
    });
}
