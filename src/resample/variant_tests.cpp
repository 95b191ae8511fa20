/*
 * Reduces one trait's strided variant scores to a single statistic. The SKAT-O case first fills a
 * local grid through skato_q, then scales each entry by its threshold in v.q. Nothing is kept
 * between calls, so the result depends on the arguments alone.
 */
#include "variant_tests.h"

#include <cmath>

#include "omnibus/cauchy.h"

static constexpr double SMALLEST_P = 1e-300;

void skato_q(const VariantTests &v, const double *U, int stride, double sigma2, double *Q)
{
    double skat = 0.0, burden = 0.0;
    const size_t K = v.w.size();
    for (size_t j = 0; j < K; j++) {
        const double wu = v.w[j] * U[j * static_cast<size_t>(stride)];
        skat += wu * wu, burden += wu;
    }
    skat /= sigma2;
    burden = burden * burden / sigma2;
    for (int k = 0; k < SKATO_GRID; k++) Q[k] = (1 - SKATO_RHO[k]) * skat + SKATO_RHO[k] * burden;
}

double variant_stat(const VariantTests &v, VariantStat kind, const double *U, const double *Z, int stride,
                    double sigma2)
{
    const size_t K = v.w.size(), s = static_cast<size_t>(stride);
    switch (kind) {
    case VariantStat::skat: {
        double Q = 0.0;
        for (size_t j = 0; j < K; j++) {
            const double wu = v.w[j] * U[j * s];
            Q += wu * wu;
        }
        return Q / sigma2;
    }
    case VariantStat::skato: {
        double Q[SKATO_GRID];
        skato_q(v, U, stride, sigma2, Q);
        // Entries with q 0 are skipped to avoid dividing by zero; if none is positive, T stays 0.
        double T = 0.0;
        for (int k = 0; k < SKATO_GRID; k++)
            if (v.q[k] > 0) T = std::fmax(T, Q[k] / v.q[k]);
        return T;
    }
    case VariantStat::acatv: {
        double sum = 0.0, wsum = 0.0;
        for (size_t j = 0; j < K; j++) {
            if (!(v.acat_w[j] > 0)) continue;
            // At |Z| = 40 erfc underflows to 0, hence the floor.
            const double p = std::fmax(std::erfc(Z[j * s] * M_SQRT1_2), SMALLEST_P);
            sum += v.acat_w[j] * cauchy_variable(p);
            wsum += v.acat_w[j];
        }
        // The tail shrinks with stronger evidence, so -log makes the statistic grow; without a
        // positive weight, 0 replaces 0/0.
        return wsum > 0 ? -std::log(cauchy_tail(sum / wsum)) : 0.0;
    }
    case VariantStat::none: break;
    }
    return 0.0;
}
