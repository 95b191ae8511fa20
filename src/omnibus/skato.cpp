#include "skato.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_eigen.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_integration.h>
#include <gsl/gsl_math.h>

#include <algorithm>
#include <cmath>

#include "mixture_tail.h"
#include "numeric/chisq_tail.h"
#include "numeric/pvalue.h"

// Eigenvalues at or below this share of the mean non-negative eigenvalue are rounding noise,
// as in SKAT.
static constexpr double EIGEN_SHARE = 1.0 / 100000;
// The quadrature's tolerances: relative, and absolute as a share of the smallest p-value.
static constexpr double QUAD_REL = 1e-4;
static constexpr double QUAD_ABS_SHARE = 1e-4;
static constexpr size_t QUAD_LIMIT = 200;
// Each Q_rho's tail: within 1e-6, or 1e-5 of itself when that is finer.
static constexpr double TAIL_ACC = 1e-6;
static constexpr double TAIL_REL = 1e-5;
// The rest's tail inside the integral, whose weights sum to at most 1: within this share of
// the smallest p-value, which the SKAT-O p-value is not below, where the density of the burden
// direction is large (twice this share in all).
static constexpr double INNER_SHARE = 5e-5;
// Or within this share of itself, which adds at most that share of the p-value.
static constexpr double INNER_REL = 1e-6;
// The contour integral takes the rest's tail when it has at most this many terms, or when the
// tolerance is below SADDLE_BELOW; else Davies, whose series is short on many terms.
static constexpr int CONTOUR_TERMS = 6;
// The quadrature's estimate of its error may reach this share of the result before the
// p-value counts as inaccurate (the tails inside carry their own small noise).
static constexpr double QUAD_ACCEPT = 1e-3;
// Below this tolerance the rest's tail above its mean comes from the saddle-point inversion,
// whose own estimate of its relative error must stay below SADDLE_REL.
static constexpr double SADDLE_BELOW = 1e-9;
static constexpr double SADDLE_REL = 1e-8;

struct SkatoWork::Gsl {
    size_t eigen_size = 0;
    gsl_eigen_symm_workspace *eigen = nullptr;
    gsl_integration_workspace *quad = nullptr;
    ~Gsl()
    {
        if (eigen) gsl_eigen_symm_free(eigen);
        if (quad) gsl_integration_workspace_free(quad);
    }
};

SkatoWork::SkatoWork() : gsl(std::make_unique<Gsl>()) {}
SkatoWork::~SkatoWork() = default;

namespace {

// The eigenvalues of the symmetric m x m matrix M (row-major, destroyed) that SKAT keeps:
// those above 1e-5 of the mean non-negative one. Returns their count, -1 when the solver
// has no workspace.
int kept_eigenvalues(int m, double *M, SkatoWork &w, double *out)
{
    SkatoWork::Gsl &g = *w.gsl;
    if (g.eigen_size != static_cast<size_t>(m)) {
        if (g.eigen) gsl_eigen_symm_free(g.eigen);
        g.eigen = gsl_eigen_symm_alloc(static_cast<size_t>(m));
        g.eigen_size = g.eigen ? static_cast<size_t>(m) : 0;
        if (!g.eigen) return -1;
    }
    gsl_matrix_view A = gsl_matrix_view_array(M, static_cast<size_t>(m), static_cast<size_t>(m));
    gsl_vector_view ev = gsl_vector_view_array(w.eval.data(), static_cast<size_t>(m));
    if (gsl_eigen_symm(&A.matrix, &ev.vector, g.eigen) != GSL_SUCCESS) return -1;
    double sum = 0.0;
    int J = 0;
    for (int i = 0; i < m; i++)
        if (w.eval[i] >= 0) sum += w.eval[i], J++;
    if (J == 0) return 0;
    const double threshold = sum / J * EIGEN_SHARE;
    int r = 0;
    for (int i = 0; i < m; i++)
        if (w.eval[i] > threshold) out[r++] = w.eval[i];
    return r;
}

// The chi-square that matches a mixture's first moments (Liu, Tang and Zhang 2009, with the
// central chi-square of l degrees of freedom): its mean, variance and degrees of freedom.
struct MomentChisq {
    double mu, var, df;
};

MomentChisq moment_chisq(int r, const double *lambda)
{
    double c1 = 0, c2 = 0, c3 = 0, c4 = 0;
    for (int i = 0; i < r; i++) {
        const double l = lambda[i], l2 = l * l;
        c1 += l, c2 += l2, c3 += l2 * l, c4 += l2 * l2;
    }
    const double s1 = c3 / std::pow(c2, 1.5), s2 = c4 / (c2 * c2);
    double df;
    if (s1 * s1 > s2) {
        const double a = 1 / (s1 - std::sqrt(s1 * s1 - s2));
        const double d = s1 * a * a * a - a * a;
        df = a * a - 2 * d;
    } else {
        df = 1 / s2;
    }
    return {c1, 2 * c2, df};
}

// What the integrand needs: the lines (q_rho - tau_rho x) / (1 - rho) whose minimum bounds the
// rest, and the rest's mixture with its mean and the scale that stands in for its cross term.
struct Integrand {
    double q[SKATO_GRID], tau[SKATO_GRID];
    const double *lambda;
    int r;
    double mu, sd, cutoff, acc, span;
    MixtureWork *mix;
    int fault;
};

double bound_at(const Integrand &f, double x)
{
    double lo = GSL_POSINF;
    for (int k = 0; k < SKATO_GRID; k++) lo = std::min(lo, (f.q[k] - f.tau[k] * x) / (1 - SKATO_RHO[k]));
    return lo;
}

// 2 phi(u) P(rest > bound(u^2)): the burden direction's chi-square written as u^2, which
// takes the square-root singularity of its density out of the integral.
double integrand(double u, void *params)
{
    Integrand &f = *static_cast<Integrand *>(params);
    const double x = u * u;
    const double bound = bound_at(f, x);
    const double dens = 2 * std::exp(-0.5 * x) / std::sqrt(2 * M_PI);
    if (bound > f.cutoff) return 0.0;
    const double t = (bound - f.mu) * f.sd + f.mu;
    // The error a point may carry: acc, or acc over the density times the range where the
    // density is small, which adds at most acc again to the integral's error.
    const double acc = std::max(f.acc, f.acc / (dens * f.span));
    // The contour integral's error relative to the tail adds at most that share of the
    // p-value to the integral, far within the quadrature's tolerance.
    // Davies at a coarse accuracy on many terms is cheaper still.
    if (f.r <= CONTOUR_TERMS || acc < SADDLE_BELOW) {
        double err = 0;
        const double contour = mixture_tail_contour(f.lambda, f.r, t, &err);
        if (contour >= 0 && err <= std::max(acc, INNER_REL * contour)) return dens * contour;
    }
    if (acc < SADDLE_BELOW && t > f.mu) {
        // So small a tolerance takes Davies millions of terms; the saddle-point inversion keeps
        // about 1e-10 of the tail itself.
        double rel = 0;
        const double tail = chisq_mixture_tail(f.lambda, f.r, t, &rel);
        if (tail >= 0 && rel < SADDLE_REL) return dens * tail;
    }
    int fault = 0;
    const double tail = mixture_tail_davies(f.r, f.lambda, t, acc, 1.0, *f.mix, &fault);
    if (fault != 0 && fault != 2) f.fault = fault;
    return dens * std::max(tail, 0.0);
}

} // namespace

SkatoStatus skato_pvalue(int n, const double *U, const double *const *V, const double *weight_sq, SkatoWork &w,
                         double *pvalue)
{
    *pvalue = PVALUE_NOT_COMPUTED;
    w.sel.clear();
    for (int i = 0; i < n; i++)
        if (V[i][i] > 0) w.sel.push_back(i);
    const int m = static_cast<int>(w.sel.size());
    if (m == 0) return SKATO_NOT_RUN;
    const size_t mm = static_cast<size_t>(m) * m;
    w.A.resize(mm), w.B.resize(mm), w.eval.resize(m), w.a.resize(m), w.ws.resize(m), w.lambda.resize(m);
    w.rho_lambda.resize(static_cast<size_t>(m) * SKATO_GRID);
    w.rho_m = m, w.rho_min = -1;

    // A = W V W with W the weights; a = A 1, s = 1'A 1 the burden's variance.
    double Qskat = 0, burden = 0, s = 0, aa = 0;
    for (int i = 0; i < m; i++) {
        const double wi = std::sqrt(weight_sq[w.sel[i]]);
        w.ws[i] = wi * U[w.sel[i]];
        Qskat += w.ws[i] * w.ws[i], burden += w.ws[i];
        double ai = 0;
        for (int j = 0; j < m; j++) {
            const double x = wi * std::sqrt(weight_sq[w.sel[j]]) * V[w.sel[i]][w.sel[j]];
            w.A[static_cast<size_t>(i) * m + j] = x;
            ai += x;
        }
        w.a[i] = ai, s += ai, aa += ai * ai;
    }
    if (!(s > 0)) return SKATO_NOT_RUN;
    const double Qburden = burden * burden;

    // Each rho: the eigenvalues of R^1/2 A R^1/2 with R = (1 - rho) I + rho 11', whose square
    // root is sqrt(1 - rho) I + c 11'; the exact tail of Q_rho and its moment match.
    SkatoStatus status = SKATO_DONE;
    double prho[SKATO_GRID];
    MomentChisq mc[SKATO_GRID];
    double pmin = 1.0;
    for (int k = 0; k < SKATO_GRID; k++) {
        const double rho = SKATO_RHO[k], al = std::sqrt(1 - rho);
        const double c = (std::sqrt(1 - rho + rho * m) - al) / m;
        for (int i = 0; i < m; i++)
            for (int j = 0; j < m; j++)
                w.B[static_cast<size_t>(i) * m + j] =
                    al * al * w.A[static_cast<size_t>(i) * m + j] + al * c * (w.a[i] + w.a[j]) + c * c * s;
        const int r = kept_eigenvalues(m, w.B.data(), w, w.lambda.data());
        if (r < 0) return SKATO_FAILED;
        if (r == 0) return SKATO_NOT_RUN;
        const double Q = (1 - rho) * Qskat + rho * Qburden;
        mc[k] = moment_chisq(r, w.lambda.data());
        int fault = 0;
        double p = mixture_upper_tail(r, w.lambda.data(), Q, TAIL_ACC, TAIL_REL, w.mix, &fault);
        if (!(p > 0)) {
            // Beyond Davies' reach: the moment-matched chi-square's tail.
            p = gsl_cdf_chisq_Q((Q - mc[k].mu) / std::sqrt(mc[k].var) * std::sqrt(2 * mc[k].df) + mc[k].df, mc[k].df);
            if (fault != 0 && fault != 2) status = SKATO_INACCURATE;
        }
        prho[k] = p;
        if (p < pmin || w.rho_min < 0) w.rho_min = k;
        pmin = std::min(pmin, p);
        w.rho_Q[k] = Q, w.rho_p[k] = p, w.rho_r[k] = r;
        std::copy(w.lambda.begin(), w.lambda.begin() + r, w.rho_lambda.begin() + static_cast<long>(k) * m);
    }
    w.pmin = pmin;

    // The rest after the burden direction: A - a a' / s, with the variance its cross term
    // with the burden direction adds.
    Integrand f{};
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) w.B[static_cast<size_t>(i) * m + j] = w.A[static_cast<size_t>(i) * m + j] - w.a[i] * w.a[j] / s;
    double aAa = 0;
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) aAa += w.a[i] * w.A[static_cast<size_t>(i) * m + j] * w.a[j];
    const int r = kept_eigenvalues(m, w.B.data(), w, w.lambda.data());
    if (r < 0) return SKATO_FAILED;
    if (r == 0) {
        // Every Q_rho is the burden direction's chi-square alone: one test.
        *pvalue = pmin;
        return status;
    }
    double mu = 0, var = 0;
    for (int i = 0; i < r; i++) mu += w.lambda[i], var += 2 * w.lambda[i] * w.lambda[i];
    const double remain = 4 * (aAa - aa * aa / s) / s;
    f.lambda = w.lambda.data(), f.r = r, f.mu = mu;
    f.sd = std::sqrt(var / (var + std::max(remain, 0.0)));
    f.cutoff = mu * 1e4;
    f.mix = &w.mix;
    f.acc = INNER_SHARE * pmin;
    for (int k = 0; k < SKATO_GRID; k++) {
        const double rho = SKATO_RHO[k];
        const double qx = gsl_cdf_chisq_Qinv(pmin, mc[k].df);
        f.q[k] = (qx - mc[k].df) / std::sqrt(2 * mc[k].df) * std::sqrt(mc[k].var) + mc[k].mu;
        f.tau[k] = rho * s + (1 - rho) * aa / s;
    }

    // The rest's tail is 1 once its scaled bound is at or below 0, from x_end on.
    const double bound0 = mu - mu / f.sd;
    double x_end = GSL_POSINF;
    for (int k = 0; k < SKATO_GRID; k++)
        x_end = std::min(x_end, (f.q[k] - (1 - SKATO_RHO[k]) * bound0) / f.tau[k]);
    if (!(x_end > 0)) {
        *pvalue = 1.0;
        return status;
    }
    f.span = std::max(std::sqrt(x_end), 1.0);
    // Break points: where two lines cross on the lower envelope.
    double pts[2 + SKATO_GRID * SKATO_GRID];
    size_t npts = 0;
    pts[npts++] = 0.0;
    const double u_end = std::sqrt(x_end);
    for (int i = 0; i < SKATO_GRID; i++)
        for (int j = i + 1; j < SKATO_GRID; j++) {
            const double si = f.tau[i] / (1 - SKATO_RHO[i]), sj = f.tau[j] / (1 - SKATO_RHO[j]);
            if (si == sj) continue;
            const double x = (f.q[i] / (1 - SKATO_RHO[i]) - f.q[j] / (1 - SKATO_RHO[j])) / (si - sj);
            if (!(x > 0 && x < x_end)) continue;
            const double li = (f.q[i] - f.tau[i] * x) / (1 - SKATO_RHO[i]);
            if (li <= bound_at(f, x) * (1 + 1e-12) + 1e-300) pts[npts++] = std::sqrt(x);
        }
    std::sort(pts + 1, pts + npts);
    npts = static_cast<size_t>(std::unique(pts, pts + npts) - pts);
    pts[npts++] = u_end;

    SkatoWork::Gsl &g = *w.gsl;
    if (!g.quad && !(g.quad = gsl_integration_workspace_alloc(QUAD_LIMIT))) return SKATO_FAILED;
    gsl_function F{integrand, &f};
    double integral = 0, abserr = 0;
    gsl_error_handler_t *old = gsl_set_error_handler_off();
    const int qs = gsl_integration_qagp(&F, pts, npts, QUAD_ABS_SHARE * pmin, QUAD_REL, QUAD_LIMIT, g.quad, &integral,
                                        &abserr);
    gsl_set_error_handler(old);
    double p = integral + gsl_cdf_chisq_Q(x_end, 1.0);
    if ((qs != GSL_SUCCESS && abserr > QUAD_ACCEPT * p) || f.fault != 0) status = SKATO_INACCURATE;

    // SKAT-O lies between its extremes: never above the Bonferroni bound of the grid; a
    // p-value lost to rounding falls back on three times the smallest.
    p = std::min(p, SKATO_GRID * pmin);
    if (!(p > 0)) p = 3 * pmin;
    *pvalue = std::min(p, 1.0);
    (void)prho;
    return status;
}

namespace {

// Rho k's tail at q as skato_pvalue takes it: Davies, or the moment match beyond its reach.
double rho_tail(SkatoWork &w, int k, double q)
{
    const int r = w.rho_r[k];
    const double *lambda = &w.rho_lambda[static_cast<size_t>(k) * w.rho_m];
    int fault = 0;
    const double p = mixture_upper_tail(r, lambda, q, TAIL_ACC, TAIL_REL, w.mix, &fault);
    if (p > 0) return p;
    const MomentChisq mc = moment_chisq(r, lambda);
    return gsl_cdf_chisq_Q((q - mc.mu) / std::sqrt(mc.var) * std::sqrt(2 * mc.df) + mc.df, mc.df);
}

} // namespace

int skato_quantiles(SkatoWork &w, double q[SKATO_GRID])
{
    const double target = w.pmin;
    for (int k = 0; k < SKATO_GRID; k++) q[k] = 0.0;
    if (!(target < 1.0)) return w.rho_min;
    const double log_target = std::log(target);
    for (int k = 0; k < SKATO_GRID; k++) {
        q[k] = w.rho_Q[k];
        if (k == w.rho_min || !(w.rho_p[k] > target)) continue;
        // The root of log tail(x) - log target, which falls with x, from the bracket
        // [Q_rho, ...): the moment match's quantile as the first guess, the upper end
        // doubled away until the tail is below the target, then the Illinois rule.
        const int r = w.rho_r[k];
        const MomentChisq mc = moment_chisq(r, &w.rho_lambda[static_cast<size_t>(k) * w.rho_m]);
        const double guess =
            (gsl_cdf_chisq_Qinv(target, mc.df) - mc.df) / std::sqrt(2 * mc.df) * std::sqrt(mc.var) + mc.mu;
        double lo = w.rho_Q[k], flo = std::log(w.rho_p[k]) - log_target;
        double hi = std::max(guess, lo + std::sqrt(mc.var));
        double fhi = std::log(rho_tail(w, k, hi)) - log_target;
        for (int i = 0; i < 60 && fhi > 0; i++) {
            lo = hi, flo = fhi;
            hi = lo + 2 * (lo - w.rho_Q[k]) + std::sqrt(mc.var);
            fhi = std::log(rho_tail(w, k, hi)) - log_target;
        }
        if (fhi > 0) {
            q[k] = GSL_POSINF;
            continue;
        }
        int side = 0;
        for (int i = 0; i < 100 && hi - lo > 1e-9 * hi; i++) {
            const double x = std::isfinite(flo) && std::isfinite(fhi) && flo != fhi ? hi - fhi * (hi - lo) / (fhi - flo)
                                                                                 : 0.5 * (lo + hi);
            const double mid = x > lo && x < hi ? x : 0.5 * (lo + hi);
            const double fm = std::log(rho_tail(w, k, mid)) - log_target;
            if (fm == 0) {
                lo = hi = mid;
                break;
            }
            if (fm > 0) {
                lo = mid, flo = fm;
                if (side == 1) fhi /= 2;
                side = 1;
            } else {
                hi = mid, fhi = fm;
                if (side == -1) flo /= 2;
                side = -1;
            }
            if (std::fabs(fm) < 1e-9) {
                lo = hi = mid;
                break;
            }
        }
        q[k] = 0.5 * (lo + hi);
    }
    return w.rho_min;
}
