#include "cauchy.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_math.h>

#include <cmath>

#include "numeric/pvalue.h"

static constexpr double SMALL_P = 1e-15;

double cauchy_variable(double p)
{
    if (p >= 1.0) p = 1.0 - SMALL_P;
    if (p < SMALL_P) return 1 / (p * M_PI);
    // tan((0.5 - p) pi) is cot(p pi): below 1/4 the difference 0.5 - p would cost a small p
    // its digits, so the cotangent is taken directly there.
    return p < 0.25 ? 1 / std::tan(p * M_PI) : std::tan((0.5 - p) * M_PI);
}

double cauchy_tail(double T)
{
    // 0.5 - atan(T) / pi cancels for large T; atan(1 / T) / pi is the same number.
    if (T > 1) return std::atan(1 / T) / M_PI;
    return 0.5 - std::atan(T) / M_PI;
}

namespace {

// The running weighted sum of the Cauchy variables of the p-values; `zero` once a p-value of
// 0 has come, which decides the result alone.
struct CauchySum {
    double sum = 0, wsum = 0;
    bool zero = false;

    void add(double p, double w)
    {
        if (!(w > 0)) return;
        if (p >= 1.0) p = 1.0 - SMALL_P;
        if (p <= 0) zero = true;
        if (zero) return;
        if (p < SMALL_P)
            sum += w / (p * M_PI);
        else
            sum += w * cauchy_variable(p);
        wsum += w;
    }

    double pvalue() const
    {
        if (zero) return 0.0;
        if (!(wsum > 0)) return PVALUE_NOT_COMPUTED;
        return cauchy_tail(sum / wsum);
    }
};

} // namespace

double cauchy_combine(int n, const double *p, const double *w)
{
    CauchySum c;
    for (int i = 0; i < n; i++) c.add(p[i], w[i]);
    return c.pvalue();
}

double acat_v(int n, const double *U, const double *const *V, const double *maf, const double *weight_sq,
              double *pvalue_snp)
{
    CauchySum c;
    for (int i = 0; i < n; i++) {
        pvalue_snp[i] = PVALUE_NOT_COMPUTED;
        if (!(V[i][i] > 0)) continue;
        pvalue_snp[i] = gsl_cdf_chisq_Q(U[i] * U[i] / V[i][i], 1.0);
        c.add(pvalue_snp[i], weight_sq[i] * maf[i] * (1 - maf[i]));
    }
    return c.pvalue();
}

double acat_v_of(int n, const double *pvalue_snp, const double *const *V, const double *maf, const double *weight_sq)
{
    CauchySum c;
    for (int i = 0; i < n; i++)
        if (V[i][i] > 0) c.add(pvalue_snp[i], weight_sq[i] * maf[i] * (1 - maf[i]));
    return c.pvalue();
}
