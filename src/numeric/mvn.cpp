// Multivariate normal rectangle probabilities: Genz (1992), subregion-adaptive integration.
//
// The variables are reordered and transformed by the Cholesky factor into an integral over
// the unit cube of dimension M - 1 (M = variables with a finite limit), which an adaptive
// cubature evaluates; one and two dimensions have closed forms. Arrays follow the routines'
// own 1-based numbering: a[1..n], the packed triangle cov[1..n(n+1)/2] with
// cov(i, j) = cov[i(i-1)/2 + j] for j <= i. All working state of one sadmvn_ call lives in a
// MvnState on its stack, so nothing is allocated during a computation.
#include "mvn.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr int NL = 20;                 // largest dimension
constexpr int NCOV = NL * (NL + 1) / 2; // packed lower triangle, diagonal included
constexpr int LENWRK = 20 * NL * NL;   // working store of the cubature (8,000 doubles)
constexpr double TWOPI = 6.283185307179586;
constexpr double SQTWPI = 2.506628274631000502;

struct MvnState {
    // The integrand's saved state, written by its initialization entry mvnnit_ and read by
    // its evaluation entry mvnfnc_: reordered limits, codes, expected values, Cholesky
    // factor, and the probability bounds of the first variable.
    double a[NL + 1], b[NL + 1], y[NL + 1];
    int infi[NL + 1];
    double cov[NCOV + 1];
    double d1, e1;
    // The cubature's store; the region count sits in its last element, so that a call with
    // mincls < 0 continues on the regions of the previous call.
    double work[LENWRK];
    int divaxn; // axis counter of differ_, kept while regions are continued
};

// The one integrand, called directly rather than through a pointer so that it can be
// inlined into the rules.
double mvnfnc_(MvnState &st, int n, const double *w);
struct Integrand {
    double operator()(MvnState &st, int n, const double *w) const { return mvnfnc_(st, n, w); }
};

// Partition of the working store for one dimension and rule size; pointers are 0-based.
struct WorkLayout {
    int mxrgns, rulcls, lenrul;
    double *errors, *values, *pontrs;  // per region; pontrs is the error heap
    double *lowers, *uppers, *meshes;  // per region, ndim each (column of region r at r-1)
    double *weghts, *points;           // rule weights W(lenrul, 4), generators G(ndim, lenrul)
    double *lower, *upper, *width, *mesh, *scratch; // ndim each, scratch 2 ndim
};

} // namespace

static int packed(int i, int j)
{
    return i * (i - 1) / 2 + j;
}

// Standard normal distribution function: Hart et al. (1968), algorithm 5666, with a
// continued fraction in the far tail.
static double phi_(double z)
{
    static const double p0 = 220.2068679123761, p1 = 221.2135961699311,
                        p2 = 112.0792914978709, p3 = 33.91286607838300,
                        p4 = 6.373962203531650, p5 = .7003830644436881,
                        p6 = .03526249659989109;
    static const double q0 = 440.4137358247522, q1 = 793.8265125199484,
                        q2 = 637.3336333788311, q3 = 296.5642487796737,
                        q4 = 86.78073220294608, q5 = 16.06417757920695,
                        q6 = 1.755667163182642, q7 = .08838834764831844;
    static const double rootpi = 2.506628274631001, cutoff = 7.071067811865475;
    double zabs = std::fabs(z), p;
    if (zabs > 37) {
        p = 0;
    } else {
        double expntl = std::exp(-zabs * zabs / 2);
        if (zabs < cutoff) {
            p = expntl *
                ((((((p6 * zabs + p5) * zabs + p4) * zabs + p3) * zabs + p2) * zabs + p1) * zabs +
                 p0) /
                (((((((q7 * zabs + q6) * zabs + q5) * zabs + q4) * zabs + q3) * zabs + q2) * zabs +
                  q1) *
                     zabs +
                 q0);
        } else {
            p = expntl / (zabs + 1 / (zabs + 2 / (zabs + 3 / (zabs + 4 / (zabs + 0.65))))) /
                rootpi;
        }
    }
    if (z > 0) p = 1 - p;
    return p;
}

// Inverse of phi_: Wichura (1988), algorithm AS 241 (PPND16); -9 for p = 0, 9 for p = 1.
static double phinv_(double p)
{
    static const double split1 = 0.425, split2 = 5, const1 = 0.180625, const2 = 1.6;
    static const double a0 = 3.3871328727963666080e0, a1 = 1.3314166789178437745e+2,
                        a2 = 1.9715909503065514427e+3, a3 = 1.3731693765509461125e+4,
                        a4 = 4.5921953931549871457e+4, a5 = 6.7265770927008700853e+4,
                        a6 = 3.3430575583588128105e+4, a7 = 2.5090809287301226727e+3;
    static const double b1 = 4.2313330701600911252e+1, b2 = 6.8718700749205790830e+2,
                        b3 = 5.3941960214247511077e+3, b4 = 2.1213794301586595867e+4,
                        b5 = 3.9307895800092710610e+4, b6 = 2.8729085735721942674e+4,
                        b7 = 5.2264952788528545610e+3;
    static const double c0 = 1.42343711074968357734e0, c1 = 4.63033784615654529590e0,
                        c2 = 5.76949722146069140550e0, c3 = 3.64784832476320460504e0,
                        c4 = 1.27045825245236838258e0, c5 = 2.41780725177450611770e-1,
                        c6 = 2.27238449892691845833e-2, c7 = 7.74545014278341407640e-4;
    static const double d1 = 2.05319162663775882187e0, d2 = 1.67638483018380384940e0,
                        d3 = 6.89767334985100004550e-1, d4 = 1.48103976427480074590e-1,
                        d5 = 1.51986665636164571966e-2, d6 = 5.47593808499534494600e-4,
                        d7 = 1.05075007164441684324e-9;
    static const double e0 = 6.65790464350110377720e0, e1 = 5.46378491116411436990e0,
                        e2 = 1.78482653991729133580e0, e3 = 2.96560571828504891230e-1,
                        e4 = 2.65321895265761230930e-2, e5 = 1.24266094738807843860e-3,
                        e6 = 2.71155556874348757815e-5, e7 = 2.01033439929228813265e-7;
    static const double f1 = 5.99832206555887937690e-1, f2 = 1.36929880922735805310e-1,
                        f3 = 1.48753612908506148525e-2, f4 = 7.86869131145613259100e-4,
                        f5 = 1.84631831751005468180e-5, f6 = 1.42151175831644588870e-7,
                        f7 = 2.04426310338993978564e-15;
    double q = (2 * p - 1) / 2, r, value;
    if (std::fabs(q) <= split1) {
        r = const1 - q * q;
        return q * (((((((a7 * r + a6) * r + a5) * r + a4) * r + a3) * r + a2) * r + a1) * r + a0) /
               (((((((b7 * r + b6) * r + b5) * r + b4) * r + b3) * r + b2) * r + b1) * r + 1);
    }
    r = std::min(p, 1 - p);
    if (r > 0) {
        r = std::sqrt(-std::log(r));
        if (r <= split2) {
            r -= const2;
            value = (((((((c7 * r + c6) * r + c5) * r + c4) * r + c3) * r + c2) * r + c1) * r + c0) /
                    (((((((d7 * r + d6) * r + d5) * r + d4) * r + d3) * r + d2) * r + d1) * r + 1);
        } else {
            r -= split2;
            value = (((((((e7 * r + e6) * r + e5) * r + e4) * r + e3) * r + e2) * r + e1) * r + e0) /
                    (((((((f7 * r + f6) * r + f5) * r + f4) * r + f3) * r + f2) * r + f1) * r + 1);
        }
    } else {
        value = 9;
    }
    return q < 0 ? -value : value;
}

// P(X > sh, Y > sk) for standard normals with correlation r: Drezner and Wesolowsky (1989)
// with Genz's refinements for double precision and for |r| near 1.
static double bvnu_(double sh, double sk, double r)
{
    // Gauss-Legendre nodes (negative half) and weights of 6, 12 and 20 points
    static const double x[3][10] = {
        {-0.9324695142031522, -0.6612093864662647, -0.2386191860831970},
        {-0.9815606342467191, -0.9041172563704750, -0.7699026741943050, -0.5873179542866171,
         -0.3678314989981802, -0.1252334085114692},
        {-0.9931285991850949, -0.9639719272779138, -0.9122344282513259, -0.8391169718222188,
         -0.7463319064601508, -0.6360536807265150, -0.5108670019508271, -0.3737060887154196,
         -0.2277858511416451, -0.7652652113349733e-01}};
    static const double w[3][10] = {
        {0.1713244923791705, 0.3607615730481384, 0.4679139345726904},
        {0.4717533638651177e-01, 0.1069393259953183, 0.1600783285433464, 0.2031674267230659,
         0.2334925365383547, 0.2491470458134029},
        {0.1761400713915212e-01, 0.4060142980038694e-01, 0.6267204833410906e-01,
         0.8327674157670475e-01, 0.1019301198172404, 0.1181945319615184, 0.1316886384491766,
         0.1420961093183821, 0.1491729864726037, 0.1527533871307259}};
    // thresholds at single precision, as the method was tuned
    static const double r03 = static_cast<double>(0.3f), r0925 = static_cast<double>(0.925f);
    int ng, lg;
    if (std::fabs(r) < r03) {
        ng = 0;
        lg = 3;
    } else if (std::fabs(r) < 0.75) {
        ng = 1;
        lg = 6;
    } else {
        ng = 2;
        lg = 10;
    }
    double h = sh, k = sk, hk = h * k, bvn = 0;
    if (std::fabs(r) < r0925) {
        double hs = (h * h + k * k) / 2;
        double asr = std::asin(r);
        for (int i = 0; i < lg; i++) {
            double sn = std::sin(asr * (x[ng][i] + 1) / 2);
            bvn += w[ng][i] * std::exp((sn * hk - hs) / (1 - sn * sn));
            sn = std::sin(asr * (-x[ng][i] + 1) / 2);
            bvn += w[ng][i] * std::exp((sn * hk - hs) / (1 - sn * sn));
        }
        return bvn * asr / (2 * TWOPI) + phi_(-h) * phi_(-k);
    }
    if (r < 0) {
        k = -k;
        hk = -hk;
    }
    // |r| = 1 leaves no integral: the expansion would divide by 1 - r^2 = 0
    if (std::fabs(r) < 1) {
        double as = (1 - r) * (1 + r);
        double a = std::sqrt(as);
        double bs = (h - k) * (h - k);
        double c = (4 - hk) / 8;
        double d = (12 - hk) / 16;
        bvn = a * std::exp(-(bs / as + hk) / 2) *
              (1 - c * (bs - as) * (1 - d * bs / 5) / 3 + c * d * as * as / 5);
        if (hk > -160) {
            double b = std::sqrt(bs);
            bvn -= std::exp(-hk / 2) * std::sqrt(TWOPI) * phi_(-b / a) * b *
                   (1 - c * bs * (1 - d * bs / 5) / 3);
        }
        a = a / 2;
        for (int i = 0; i < lg; i++) {
            double xs = (a * (x[ng][i] + 1)) * (a * (x[ng][i] + 1));
            double rs = std::sqrt(1 - xs);
            bvn += a * w[ng][i] *
                   (std::exp(-bs / (2 * xs) - hk / (1 + rs)) / rs -
                    std::exp(-(bs / xs + hk) / 2) * (1 + c * xs * (1 + d * xs)));
            xs = as * (-x[ng][i] + 1) * (-x[ng][i] + 1) / 4;
            rs = std::sqrt(1 - xs);
            bvn += a * w[ng][i] * std::exp(-(bs / xs + hk) / 2) *
                   (std::exp(-hk * (1 - rs) / (2 * (1 + rs))) / rs - (1 + c * xs * (1 + d * xs)));
        }
        bvn = -bvn / TWOPI;
    }
    if (r > 0) bvn += phi_(-std::max(h, k));
    if (r < 0) bvn = -bvn + std::max(0.0, phi_(-h) - phi_(-k));
    return bvn;
}

// Bivariate probability of the box given by the limits and codes of variables 1 and 2,
// reduced to upper orthants.
static double bvn_(const double *lower, const double *upper, const int *infin, double correl)
{
    const double l1 = lower[1], l2 = lower[2], u1 = upper[1], u2 = upper[2];
    // codes above 2 count as 2, as in limits_
    switch (std::min(infin[1], 2) * 3 + std::min(infin[2], 2)) {
    case 2 * 3 + 2:
        return bvnu_(l1, l2, correl) - bvnu_(u1, l2, correl) - bvnu_(l1, u2, correl) +
               bvnu_(u1, u2, correl);
    case 2 * 3 + 1:
        return bvnu_(l1, l2, correl) - bvnu_(u1, l2, correl);
    case 1 * 3 + 2:
        return bvnu_(l1, l2, correl) - bvnu_(l1, u2, correl);
    case 2 * 3 + 0:
        return bvnu_(-u1, -u2, correl) - bvnu_(-l1, -u2, correl);
    case 0 * 3 + 2:
        return bvnu_(-u1, -u2, correl) - bvnu_(-u1, -l2, correl);
    case 1 * 3 + 0:
        return bvnu_(l1, -u2, -correl);
    case 0 * 3 + 1:
        return bvnu_(-u1, l2, -correl);
    case 1 * 3 + 1:
        return bvnu_(l1, l2, correl);
    default: // both codes 0
        return bvnu_(-u1, -u2, correl);
    }
}

// Probability bounds (Phi(a), Phi(b)) of one variable by its limit code.
static void limits_(double a, double b, int infin, double *lower, double *upper)
{
    *lower = 0;
    *upper = 1;
    if (infin >= 0) {
        if (infin != 0) *lower = phi_(a);
        if (infin != 1) *upper = phi_(b);
    }
}

// Interchanges variables p < q: limits, codes, and rows and columns of the packed matrix.
static void rcswap_(int p, int q, double *a, double *b, int *infin, int n, double *c)
{
    std::swap(a[p], a[q]);
    std::swap(b[p], b[q]);
    std::swap(infin[p], infin[q]);
    std::swap(c[packed(p, p)], c[packed(q, q)]);
    for (int j = 1; j < p; j++) std::swap(c[packed(p, j)], c[packed(q, j)]);
    for (int i = p + 1; i < q; i++) std::swap(c[packed(i, p)], c[packed(q, i)]);
    for (int i = q + 1; i <= n; i++) std::swap(c[packed(i, p)], c[packed(i, q)]);
}

// Copies the problem into the integrand's state, moves the unbounded variables last, and
// orders the others greedily (smallest conditional probability first) while computing the
// Cholesky factor; the rows of the factor and the limits are scaled by its diagonal.
static void ncvsrt_(MvnState &st, int n, const double *lower, const double *upper,
                    const double *correl, const int *infin, int *infis, double *d, double *e)
{
    double *a = st.a, *b = st.b, *cov = st.cov, *y = st.y;
    int *infi = st.infi;
    int ij = 0, ii = 0;
    *infis = 0;
    *d = 0;
    *e = 1;
    for (int i = 1; i <= n; i++) {
        infi[i] = infin[i - 1];
        a[i] = 0;
        b[i] = 0;
        if (infi[i] < 0) {
            ++*infis;
        } else {
            if (infi[i] != 0) a[i] = lower[i - 1];
            if (infi[i] != 1) b[i] = upper[i - 1];
        }
        for (int j = 1; j < i; j++) cov[++ij] = correl[ii++];
        cov[++ij] = 1;
    }
    if (*infis >= n) return;

    for (int i = n; i >= n - *infis + 1; i--) {
        if (infi[i] < 0) continue;
        for (int j = 1; j < i; j++) {
            if (infi[j] < 0) {
                rcswap_(j, i, a, b, infi, n, cov);
                break;
            }
        }
    }

    const int m = n - *infis;
    ii = 0; // start of row i of the packed matrix
    for (int i = 1; i <= m; i++) {
        double emin = 1, dmin = 0, cvdiag = 0, amin = 0, bmin = 0;
        int jmin = i;
        ij = ii;
        for (int j = i; j <= m; j++) {
            double sum = 0, sumsq = 0;
            for (int k = 1; k < i; k++) {
                sum += cov[ij + k] * y[k];
                sumsq += cov[ij + k] * cov[ij + k];
            }
            ij += j;
            sumsq = std::sqrt(std::max(cov[ij] - sumsq, 0.0));
            if (sumsq > 0) {
                double aj = 0, bj = 0, dj, ej;
                if (infi[j] != 0) aj = (a[j] - sum) / sumsq;
                if (infi[j] != 1) bj = (b[j] - sum) / sumsq;
                limits_(aj, bj, infi[j], &dj, &ej);
                // ties go to the later candidate
                if (emin - dmin >= ej - dj) {
                    jmin = j;
                    if (infi[j] != 0) amin = aj;
                    if (infi[j] != 1) bmin = bj;
                    dmin = dj;
                    emin = ej;
                    cvdiag = sumsq;
                }
            }
        }
        if (jmin != i) rcswap_(i, jmin, a, b, infi, n, cov);

        // column i of the Cholesky factor
        ij = ii + i;
        cov[ij] = cvdiag;
        for (int j = i + 1; j <= m; j++) {
            if (cvdiag > 0) {
                double sum = cov[ij + i];
                for (int k = 1; k < i; k++) sum -= cov[ii + k] * cov[ij + k];
                cov[ij + i] = sum / cvdiag;
            } else {
                cov[ij + i] = 0;
            }
            ij += j;
        }

        // expected value of variable i within its limits; scale row i and the limits
        if (cvdiag > 0) {
            if (emin > dmin + 1e-8) {
                double yl = 0, yu = 0;
                if (infi[i] != 0) yl = -std::exp(-amin * amin / 2) / SQTWPI;
                if (infi[i] != 1) yu = -std::exp(-bmin * bmin / 2) / SQTWPI;
                y[i] = (yu - yl) / (emin - dmin);
            } else {
                if (infi[i] == 0) y[i] = bmin;
                if (infi[i] == 1) y[i] = amin;
                if (infi[i] == 2) y[i] = (amin + bmin) / 2;
            }
            for (int j = 1; j <= i; j++) cov[++ii] /= cvdiag;
            a[i] /= cvdiag;
            b[i] /= cvdiag;
        } else {
            y[i] = 0;
            ii += i;
        }
    }
    limits_(a[1], b[1], infi[1], d, e);
}

// Initialization entry of the integrand. Counts the unbounded variables in *infis and gives
// the probability bounds d, e of the first variable; with exactly two bounded variables the
// bivariate probability comes back in e (d = 0) and *infis grows by one, so the caller sees
// a one-variable problem.
static int mvnnit_(MvnState &st, int n, const double *correl, const double *lower,
                   const double *upper, const int *infin, int *infis, double *d, double *e)
{
    ncvsrt_(st, n, lower, upper, correl, infin, infis, d, e);
    st.d1 = *d;
    st.e1 = *e;
    if (n - *infis == 2) {
        double r;
        if (st.cov[3] > 0) {
            double t = std::sqrt(1 + st.cov[2] * st.cov[2]);
            st.a[2] /= t;
            st.b[2] /= t;
            r = st.cov[2] / t;
        } else {
            // the second variable is the first one or its negative: correlation +-1
            r = std::clamp(st.cov[2], -1.0, 1.0);
        }
        *e = bvn_(st.a, st.b, st.infi, r);
        *d = 0;
        ++*infis;
    }
    return 0;
}

// Evaluation entry of the integrand at w[0..n-1] in the unit cube of dimension n = M - 1.
namespace {
double mvnfnc_(MvnState &st, int n, const double *w)
{
    double di = st.d1, ei = st.e1, prod = st.e1 - st.d1;
    int ij = 1;
    for (int i = 1; i <= n; i++) {
        st.y[i] = phinv_(di + w[i - 1] * (ei - di));
        double sum = 0;
        for (int j = 1; j <= i; j++) sum += st.cov[++ij] * st.y[j];
        ++ij;
        const int code = st.infi[i + 1];
        if (st.cov[ij] > 0) {
            limits_(st.a[i + 1] - sum, st.b[i + 1] - sum, code, &di, &ei);
        } else {
            // variable i + 1 is fixed by the earlier ones: an indicator of its limits
            // (a missing limit of a one-sided variable always holds)
            di = code != 0 && st.a[i + 1] - sum >= 0 ? 1 : 0;
            ei = code == 1 || st.b[i + 1] - sum >= 0 ? 1 : 0;
        }
        prod *= ei - di;
    }
    return prod;
}
} // namespace

// Basic rule of degree 7 and three null rules, fully symmetric, for the cube [-1, 1]^ndim:
// weights W(lenrul, 4) (column 1 the basic rule) and generators G(ndim, lenrul).
static void rulnrm_(int lenrul, int numnul, const int *rulpts, double *w, double rulcon);

static void bsinit_(int ndim, double *w, int lenrul, double *g)
{
    const int numnul = 4, sdndim = 12;
    auto W = [&](int i, int j) -> double & { return w[(j - 1) * lenrul + i - 1]; };
    auto G = [&](int i, int j) -> double & { return g[(j - 1) * ndim + i - 1]; };
    int rulpts[6];
    for (int j = 1; j <= lenrul; j++) {
        for (int i = 1; i <= ndim; i++) G(i, j) = 0;
        for (int i = 1; i <= numnul; i++) W(j, i) = 0;
    }
    rulpts[4] = 2 * ndim * (ndim - 1);
    rulpts[3] = 2 * ndim;
    rulpts[2] = 2 * ndim;
    rulpts[1] = 2 * ndim;
    rulpts[0] = 1;

    // squared generator parameters; lamp and lam3 are single-precision constants
    double lamp = static_cast<double>(0.85f);
    double lam3 = static_cast<double>(0.4707f);
    double lam2 = 4 / (15 - 5 / lam3);
    double lam1;
    W(5, 1) = (3 - 5 * lam3) / (180 * (lam2 - lam3) * (lam2 * lam2));
    const double t3 = (3 * lam3) * (3 * lam3) * (3 * lam3);
    if (ndim < sdndim) {
        lam1 = 0.16488248047920093;
        W(lenrul, 1) = 1 / t3 / (double)(1 << ndim);
    } else {
        lam1 = (lam3 * (15 - 21 * lam2) + 35 * (ndim - 1) * (lam2 - lam3) / 9) /
               (lam3 * (21 - 35 * lam2) + 35 * (ndim - 1) * (lam2 / lam3 - 1) / 9);
        W(6, 1) = 1 / (4 * t3);
    }
    W(3, 1) = (15 - 21 * (lam3 + lam1) + 35 * lam1 * lam3) /
                  (210 * lam2 * (lam2 - lam3) * (lam2 - lam1)) -
              2 * (ndim - 1) * W(5, 1);
    W(2, 1) = (15 - 21 * (lam3 + lam2) + 35 * lam3 * lam2) /
              (210 * lam1 * (lam1 - lam3) * (lam1 - lam2));
    if (ndim < sdndim) {
        rulpts[lenrul - 1] = 1 << ndim;
        for (int i = 1; i <= ndim; i++) G(i, lenrul) = std::sqrt(lam3);
    } else {
        rulpts[5] = 2 * ndim * (ndim - 1);
        G(1, 6) = std::sqrt(lam3);
        G(2, 6) = std::sqrt(lam3);
    }
    if (ndim > 1) {
        W(5, 2) = 1 / ((6 * lam2) * (6 * lam2));
        W(5, 3) = 1 / ((6 * lam2) * (6 * lam2));
    }
    W(3, 2) = (3 - 5 * lam1) / (30 * lam2 * (lam2 - lam1)) - 2 * (ndim - 1) * W(5, 2);
    W(2, 2) = (3 - 5 * lam2) / (30 * lam1 * (lam1 - lam2));
    W(4, 3) = (3 - 5 * lam2) / (30 * lamp * (lamp - lam2));
    W(3, 3) = (3 - 5 * lamp) / (30 * lam2 * (lam2 - lamp)) - 2 * (ndim - 1) * W(5, 3);
    W(2, 4) = 1 / (6 * lam1);

    G(1, 2) = std::sqrt(lam1);
    G(1, 3) = std::sqrt(lam2);
    G(1, 4) = std::sqrt(lamp);
    if (ndim > 1) {
        G(1, 5) = std::sqrt(lam2);
        G(2, 5) = std::sqrt(lam2);
    }

    // the centre weight makes each rule exact for constants
    for (int j = 1; j <= numnul; j++) {
        W(1, j) = 1;
        for (int i = 2; i <= lenrul; i++) W(1, j) -= rulpts[i - 1] * W(i, j);
    }
    rulnrm_(lenrul, numnul, rulpts, w, 2);
}

// Turns rules 2..numnul into null rules orthonormal to each other, with the norm of the
// basic rule, and divides them by rulcon.
static void rulnrm_(int lenrul, int numnul, const int *rulpts, double *w, double rulcon)
{
    auto W = [&](int i, int j) -> double & { return w[(j - 1) * lenrul + i - 1]; };
    double normcf = 0;
    for (int i = 1; i <= lenrul; i++) normcf += rulpts[i - 1] * W(i, 1) * W(i, 1);
    for (int k = 2; k <= numnul; k++) {
        for (int i = 1; i <= lenrul; i++) W(i, k) -= W(i, 1);
        for (int j = 2; j < k; j++) {
            double alpha = 0;
            for (int i = 1; i <= lenrul; i++) alpha += rulpts[i - 1] * W(i, j) * W(i, k);
            alpha = -alpha / normcf;
            for (int i = 1; i <= lenrul; i++) W(i, k) += alpha * W(i, j);
        }
        double normnl = 0;
        for (int i = 1; i <= lenrul; i++) normnl += rulpts[i - 1] * W(i, k) * W(i, k);
        double alpha = std::sqrt(normcf / normnl);
        for (int i = 1; i <= lenrul; i++) W(i, k) *= alpha;
    }
    for (int j = 2; j <= numnul; j++)
        for (int i = 1; i <= lenrul; i++) W(i, j) /= rulcon;
}

// Sum of f over the points center + g * hwidth for every distinct permutation and every
// sign change of the generator g[0..s-1] (non-increasing); g is restored on return.
static double fulsum_(MvnState &st, int s, const double *center, const double *hwidth,
                      double *x, double *g, Integrand f)
{
    auto G = [&](int i) -> double & { return g[i - 1]; };
    double fulsum = 0;
    for (;;) {
        double intsum = 0;
        for (int i = 0; i < s; i++) x[i] = center[i] + g[i] * hwidth[i];
        // sign changes in binary-counter order; zero components are not flipped
        for (bool more = true; more;) {
            intsum += f(st, s, x);
            more = false;
            for (int i = 0; i < s; i++) {
                g[i] = -g[i];
                x[i] = center[i] + g[i] * hwidth[i];
                if (g[i] < 0) {
                    more = true;
                    break;
                }
            }
        }
        fulsum += intsum;

        // next distinct permutation of g
        bool next = false;
        for (int i = 2; i <= s && !next; i++) {
            if (G(i - 1) > G(i)) {
                double gi = G(i);
                int ixchng = i - 1, lxchng = 0;
                for (int l = 1; l <= (i - 1) / 2; l++) {
                    double gl = G(l);
                    G(l) = G(i - l);
                    G(i - l) = gl;
                    if (gl <= gi) ixchng--;
                    if (G(l) > gi) lxchng = l;
                }
                if (G(ixchng) <= gi) ixchng = lxchng;
                G(i) = G(ixchng);
                G(ixchng) = gi;
                next = true;
            }
        }
        if (!next) break;
    }
    // the enumeration ends with g reversed
    for (int i = 1; i <= s / 2; i++) std::swap(G(i), G(s + 1 - i));
    return fulsum;
}

// Moves the centre c to the next mesh piece of the region [a, b] (pieces of half-width
// `width`, first axis fastest); false after the last piece, with c back at the first.
static bool next_piece(int ndim, const double *a, const double *b, const double *width, double *c)
{
    for (int i = 0; i < ndim; i++) {
        c[i] += 2 * width[i];
        if (c[i] < b[i]) return true;
        c[i] = a[i] + width[i];
    }
    return false;
}

// Applies the basic and null rules to every mesh piece of the region [a, b] (pieces of
// half-width `width`); *basest is the volume-weighted estimate, *rgnert its error.
static void basrul_(MvnState &st, int ndim, const double *a, const double *b, const double *width,
                    Integrand functn, const double *w, int lenrul, double *g, double *center,
                    double *z, double *rgnert, double *basest)
{
    auto W = [&](int i, int j) { return w[(j - 1) * lenrul + i - 1]; };
    double rgnvol = 1;
    for (int i = 0; i < ndim; i++) {
        rgnvol = 2 * rgnvol * width[i];
        center[i] = a[i] + width[i];
    }
    *basest = 0;
    *rgnert = 0;
    for (;;) {
        double rule1 = 0, rule2 = 0, rule3 = 0, rule4 = 0;
        for (int i = 1; i <= lenrul; i++) {
            double fsymsm = fulsum_(st, ndim, center, width, z, &g[(i - 1) * ndim], functn);
            rule1 += W(i, 1) * fsymsm;
            rule2 += W(i, 2) * fsymsm;
            rule3 += W(i, 3) * fsymsm;
            rule4 += W(i, 4) * fsymsm;
        }
        double rgnerr = std::sqrt(rule2 * rule2 + rule3 * rule3);
        double rgncmp = std::sqrt(rule3 * rule3 + rule4 * rule4);
        if (4 * rgnerr < rgncmp) rgnerr = rgnerr / 2;
        if (2 * rgnerr > rgncmp) rgnerr = std::max(rgnerr, rgncmp);
        *rgnert += rgnvol * rgnerr;
        *basest += rgnvol * rule1;

        if (!next_piece(ndim, a, b, width, center)) return;
    }
}

// Chooses the axis along which the region [a, b] (pieces of half-width `width`) is divided:
// the one with the largest fourth difference of the integrand, starting from the axis after
// *divaxn. *difcls is the number of integrand calls spent.
static void differ_(MvnState &st, int ndim, const double *a, const double *b, const double *width,
                    double *z, double *dif, Integrand functn, int *divaxn, int *difcls)
{
    *difcls = 0;
    *divaxn = *divaxn % ndim + 1;
    if (ndim == 1) return;
    for (int i = 0; i < ndim; i++) {
        dif[i] = 0;
        z[i] = a[i] + width[i];
    }
    for (;;) {
        double funcen = functn(st, ndim, z);
        for (int i = 0; i < ndim; i++) {
            double widthi = width[i] / 5, zi = z[i];
            double frthdf = 6 * funcen;
            z[i] = zi - 4 * widthi;
            frthdf += functn(st, ndim, z);
            z[i] = zi - 2 * widthi;
            frthdf -= 4 * functn(st, ndim, z);
            z[i] = zi + 2 * widthi;
            frthdf -= 4 * functn(st, ndim, z);
            z[i] = zi + 4 * widthi;
            frthdf += functn(st, ndim, z);
            z[i] = zi;
            // differences below round-off do not count
            if (funcen + frthdf / 8 != funcen) dif[i] += std::fabs(frthdf) * width[i];
        }
        *difcls += 4 * ndim + 1;
        if (!next_piece(ndim, a, b, width, z)) break;
    }
    for (int i = 1; i <= ndim; i++)
        if (dif[*divaxn - 1] < dif[i - 1]) *divaxn = i;
}

// Restores the max-heap of regions ordered by error after region pointr changed (it is at
// the top) or was added (it is the last of sbrgns).
static void trestr_(int pointr, int sbrgns, double *pontrs, const double *rgners)
{
    auto P = [&](int i) -> double & { return pontrs[i - 1]; };
    auto ERR = [&](double p) { return rgners[(int)p - 1]; };
    double rgnerr = rgners[pointr - 1];
    int subrgn;
    if (pointr == (int)P(1)) {
        // move the top region down
        subrgn = 1;
        for (;;) {
            int subtmp = 2 * subrgn;
            if (subtmp > sbrgns) break;
            if (subtmp != sbrgns && ERR(P(subtmp)) < ERR(P(subtmp + 1))) subtmp++;
            if (!(rgnerr < ERR(P(subtmp)))) break;
            P(subrgn) = P(subtmp);
            subrgn = subtmp;
        }
    } else {
        // move a new region up
        subrgn = sbrgns;
        for (;;) {
            int subtmp = subrgn / 2;
            if (subtmp < 1 || !(rgnerr > ERR(P(subtmp)))) break;
            P(subrgn) = P(subtmp);
            subrgn = subtmp;
        }
    }
    P(subrgn) = pointr;
}

// The adaptive cubature on the partitioned store. On entry *mincls is the least number of
// calls to spend (< 0: continue on the stored regions); on return the number spent.
static void adbase_(MvnState &st, int ndim, int *mincls, long long maxcls, Integrand functn,
                    double absreq, double relreq, double *absest, double *finest, int *sbrgns,
                    const WorkLayout &L, int *inform)
{
    auto LOW = [&](int i, int r) -> double & { return L.lowers[(r - 1) * ndim + i - 1]; };
    auto UPP = [&](int i, int r) -> double & { return L.uppers[(r - 1) * ndim + i - 1]; };
    auto MSH = [&](int i, int r) -> double & { return L.meshes[(r - 1) * ndim + i - 1]; };
    double *lower = L.lower, *upper = L.upper, *width = L.width, *mesh = L.mesh;
    double *z = L.scratch, *z2 = L.scratch + ndim;
    int difcls;

    *inform = 2;
    long long funcls = 0;
    bsinit_(ndim, L.weghts, L.lenrul, L.points);
    if (*mincls >= 0) {
        // initial subdivision of the cube, then the rule on every subregion; the heap's top
        // is read before the first region is placed there, so it starts as no region
        *sbrgns = 0;
        L.pontrs[0] = 0;
        for (int i = 0; i < ndim; i++) {
            lower[i] = 0;
            mesh[i] = 1;
            width[i] = 1 / (2 * mesh[i]);
            upper[i] = 1;
        }
        st.divaxn = 0;
        long long rgncls = L.rulcls, nwrgns = 1;
        for (;;) {
            differ_(st, ndim, lower, upper, width, z, z2, functn, &st.divaxn, &difcls);
            funcls += difcls;
            double m = mesh[st.divaxn - 1];
            if (!(funcls + rgncls * (m + 1) / m <= *mincls)) break;
            rgncls = (long long)(rgncls * (m + 1) / m);
            nwrgns = (long long)(nwrgns * (m + 1) / m);
            mesh[st.divaxn - 1] = m + 1;
            width[st.divaxn - 1] = 1 / (2 * mesh[st.divaxn - 1]);
        }
        if (nwrgns <= L.mxrgns) {
            for (int i = 0; i < ndim; i++) {
                upper[i] = lower[i] + 2 * width[i];
                mesh[i] = 1;
            }
        }
        for (bool more = true; more;) {
            int s = ++*sbrgns;
            basrul_(st, ndim, lower, upper, width, functn, L.weghts, L.lenrul, L.points, z, z2,
                    &L.errors[s - 1], &L.values[s - 1]);
            trestr_(s, s, L.pontrs, L.errors);
            for (int i = 1; i <= ndim; i++) {
                LOW(i, s) = lower[i - 1];
                UPP(i, s) = upper[i - 1];
                MSH(i, s) = mesh[i - 1];
            }
            more = false;
            for (int i = 0; i < ndim && !more; i++) {
                lower[i] = upper[i];
                upper[i] = lower[i] + 2 * width[i];
                if (lower[i] + width[i] < 1) {
                    more = true;
                } else {
                    lower[i] = 0;
                    upper[i] = lower[i] + 2 * width[i];
                }
            }
        }
        funcls += (long long)*sbrgns * L.rulcls;
    }

    for (;;) {
        *finest = 0;
        *absest = 0;
        for (int i = 0; i < *sbrgns; i++) {
            *finest += L.values[i];
            *absest += L.errors[i];
        }
        if (!(*absest > std::max(absreq, relreq * std::fabs(*finest)) || funcls < *mincls)) {
            *inform = 0;
            break;
        }
        // the region with the largest error, divided along one axis or given a finer mesh
        const int top = (int)L.pontrs[0];
        long long rgncls = L.rulcls;
        for (int i = 1; i <= ndim; i++) {
            lower[i - 1] = LOW(i, top);
            upper[i - 1] = UPP(i, top);
            mesh[i - 1] = MSH(i, top);
            width[i - 1] = (upper[i - 1] - lower[i - 1]) / (2 * mesh[i - 1]);
            rgncls = (long long)(rgncls * mesh[i - 1]);
        }
        differ_(st, ndim, lower, upper, width, z, z2, functn, &st.divaxn, &difcls);
        funcls += difcls;
        const int ax = st.divaxn;
        rgncls = (long long)(rgncls * (mesh[ax - 1] + 1) / mesh[ax - 1]);
        if (funcls + rgncls > maxcls) {
            *inform = 1;
            break;
        }
        int nwrgns;
        if (*sbrgns + 1 <= L.mxrgns) {
            nwrgns = 1;
            width[ax - 1] = width[ax - 1] / 2;
        } else {
            nwrgns = 0;
            width[ax - 1] = width[ax - 1] * mesh[ax - 1] / (mesh[ax - 1] + 1);
            MSH(ax, top) = mesh[ax - 1] + 1;
        }
        if (nwrgns > 0) {
            const int s = *sbrgns + 1;
            for (int i = 1; i <= ndim; i++) {
                LOW(i, s) = lower[i - 1];
                UPP(i, s) = upper[i - 1];
                MSH(i, s) = mesh[i - 1];
            }
            UPP(ax, top) = lower[ax - 1] + 2 * width[ax - 1];
            LOW(ax, s) = UPP(ax, top);
        }
        funcls += rgncls;
        basrul_(st, ndim, &LOW(1, top), &UPP(1, top), width, functn, L.weghts, L.lenrul,
                L.points, z, z2, &L.errors[top - 1], &L.values[top - 1]);
        trestr_(top, *sbrgns, L.pontrs, L.errors);
        for (int s = *sbrgns + 1; s <= *sbrgns + nwrgns; s++) {
            basrul_(st, ndim, &LOW(1, s), &UPP(1, s), width, functn, L.weghts, L.lenrul,
                    L.points, z, z2, &L.errors[s - 1], &L.values[s - 1]);
            trestr_(s, s, L.pontrs, L.errors);
        }
        *sbrgns += nwrgns;
    }
    *mincls = (int)funcls;
}

// Adaptive cubature of functn over the unit cube of dimension ndim, to the accuracy
// max(absreq, relreq |estimate|) within maxcls calls. Refuses (inform 2, *mincls = the calls
// of one rule application) when maxcls cannot pay for one rule application.
static void adapt_(MvnState &st, int ndim, int *mincls, int maxcls, Integrand functn,
                   double absreq, double relreq, double *absest, double *finest, int *inform)
{
    int lenrul, rulcls;
    if (ndim == 1) {
        lenrul = 5;
        rulcls = 9;
    } else if (ndim < 12) {
        lenrul = 6;
        rulcls = (1 << ndim) + 2 * ndim * (ndim + 2) + 1;
    } else {
        lenrul = 6;
        rulcls = 2 * ndim * (2 * ndim + 1) + 1;
    }
    if (!(LENWRK >= lenrul * (ndim + 4) + 10 * ndim + 3 && rulcls <= maxcls &&
          *mincls <= maxcls)) {
        *inform = 2;
        *mincls = rulcls;
        return;
    }
    WorkLayout L;
    L.mxrgns = (LENWRK - lenrul * (ndim + 4) - 7 * ndim) / (3 * ndim + 3);
    L.rulcls = rulcls;
    L.lenrul = lenrul;
    L.errors = st.work;
    L.values = L.errors + L.mxrgns;
    L.pontrs = L.values + L.mxrgns;
    L.lowers = L.pontrs + L.mxrgns;
    L.uppers = L.lowers + L.mxrgns * ndim;
    L.meshes = L.uppers + L.mxrgns * ndim;
    L.weghts = L.meshes + L.mxrgns * ndim;
    L.points = L.weghts + lenrul * 4;
    L.lower = L.points + lenrul * ndim;
    L.upper = L.lower + ndim;
    L.width = L.upper + ndim;
    L.mesh = L.width + ndim;
    L.scratch = L.mesh + ndim;
    int sbrgns = 0;
    if (*mincls < 0) sbrgns = (int)st.work[LENWRK - 1];
    adbase_(st, ndim, mincls, maxcls, functn, absreq, relreq, absest, finest, &sbrgns, L, inform);
    st.work[LENWRK - 1] = sbrgns;
}

void sadmvn_(const int *n, const double *lower, const double *upper, const int *infin,
             const double *correl, const int *maxpts, const double *abseps, const double *releps,
             double *error, double *value, int *inform)
{
    if (*n > NL || *n < 1) {
        *inform = 2;
        *value = 0;
        *error = 1;
        return;
    }
    // not cleared: every element is written before it is read
    MvnState st;
    int infis;
    double d, e;
    *inform = mvnnit_(st, *n, correl, lower, upper, infin, &infis, &d, &e);
    int m = *n - infis;
    if (m == 0) {
        *value = 1;
        *error = 0;
        return;
    }
    if (m == 1) {
        *value = e - d;
        *error = static_cast<double>(2e-16f);
        return;
    }

    m = m - 1;
    int rulcls = 1;
    adapt_(st, m, &rulcls, 0, Integrand{}, *abseps, *releps, error, value, inform);
    int maxcls = std::min(10 * rulcls, *maxpts);
    if (maxcls < rulcls) {
        // not even one rule application fits into maxpts: no estimate exists
        *value = 0;
        *error = 1;
        *inform = 1;
        return;
    }
    int totcls = 0;
    adapt_(st, m, &totcls, maxcls, Integrand{}, *abseps, *releps, error, value, inform);
    if (!(*error > std::max(*abseps, *releps * std::fabs(*value)))) return;
    for (;;) {
        double oldval = *value;
        maxcls = (int)std::max<long long>(2LL * rulcls,
                                          std::min<long long>(3LL * maxcls / 2,
                                                              (long long)*maxpts - totcls));
        int newcls = -1;
        adapt_(st, m, &newcls, maxcls, Integrand{}, *abseps, *releps, error, value, inform);
        totcls += newcls;
        *error = std::fabs(*value - oldval) + std::sqrt(rulcls * (*error * *error) / totcls);
        if (!(*error > std::max(*abseps, *releps * std::fabs(*value)))) {
            *inform = 0;
            return;
        }
        if (*maxpts - totcls <= 2 * rulcls) return;
    }
}

double mymvn(int maxpts, double abseps, int n, const double *lower, const double *upper,
             const int *infin, const double *mu, const double *const *Sigma, double *error,
             int *inform)
{
    const double releps = 0;
    double value;
    if (n < 1 || n > NL) {
        // refused before the buffers below are touched
        sadmvn_(&n, nullptr, nullptr, nullptr, nullptr, &maxpts, &abseps, &releps, error, &value,
                inform);
        return value;
    }
    double low[NL] = {}, upp[NL] = {}, correl[NCOV] = {};
    int inf[NL];
    int k = 0;
    for (int i = 1; i <= n; i++) {
        inf[i - 1] = infin[i];
        if (infin[i] == 1 || infin[i] == 2)
            low[i - 1] = (lower[i] - mu[i]) / std::sqrt(Sigma[i][i]);
        if (infin[i] == 0 || infin[i] == 2)
            upp[i - 1] = (upper[i] - mu[i]) / std::sqrt(Sigma[i][i]);
        for (int j = 1; j < i; j++)
            correl[k++] = Sigma[i][j] / std::sqrt(Sigma[i][i] * Sigma[j][j]);
    }
    sadmvn_(&n, low, upp, inf, correl, &maxpts, &abseps, &releps, error, &value, inform);
    return value;
}
