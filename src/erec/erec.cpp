#include "erec.h"

#include <cmath>
#include <vector>

#include "nullmodel/nullmodel.h"

static constexpr double WEIGHT_LIMIT = 3.0;

static double truncate_weight(double t)
{
    if (t > WEIGHT_LIMIT) return WEIGHT_LIMIT;
    if (t < -WEIGHT_LIMIT) return -WEIGHT_LIMIT;
    return t;  // a NaN stays so
}

// Binary trait: the log odds ratio of variant j from its carriers (raw > 0) and missing
// subjects (raw < 0); the other subjects hold a raw 0 (or a value neither above nor below 0).
// y is 0/1, so every cell is a whole number whichever order it is summed in.
static double carrier_log_odds(const Carriers &c, int j, const double *y, double sum_y)
{
    double n11 = 0, n10 = 0, y_missing = 0;
    long n_car = 0, n_miss = 0;
    for (long e = c.col[j]; e < c.col[j + 1]; e++) {
        const double x = c.raw[e], yi = y[c.idx[e]];
        if (x > 0) {
            n11 += yi;
            n10 += 1 - yi;
            n_car++;
        } else if (x < 0) {
            y_missing += yi;
            n_miss++;
        }
    }
    const double n01 = sum_y - y_missing - n11;
    const double n00 = static_cast<double>(c.N - n_car - n_miss) - n01;
    return std::log((n11 + 1) * (n00 + 1) / ((n10 + 1) * (n01 + 1)));
}

// Quantitative trait: the least-squares slope of y on variant j's filled genotypes, summed
// over every subject in subject order as the dense estimate is.
static double carrier_slope(const Carriers &c, int j, const double *y, double avg_y)
{
    const long N = c.N;
    double sum_x = 0.0;
    for (long e = c.col[j]; e < c.col[j + 1]; e++) sum_x += c.coded[e];
    const double avg_x = sum_x / static_cast<double>(N);
    double U = 0.0, V = 0.0;
    long e = c.col[j];
    for (long i = 0; i < N; i++) {
        const double x = e < c.col[j + 1] && c.idx[e] == i ? c.coded[e++] : 0.0;
        U += (y[i] - avg_y) * (x - avg_x);
        V += (x - avg_x) * (x - avg_x);
    }
    return U / V;
}

void getS_opp_carriers(const Carriers &c, bool binary, const double *y, const double *maf, double MAF_UB,
                       double delta, std::vector<double> &w, SparseColumn *S_opp)
{
    const int K = c.K;
    const long N = c.N;
    w.assign(static_cast<size_t>(2) * K, 0.0);
    double sum_y = 0.0;
    for (long i = 0; i < N; i++) sum_y += y[i];
    const double avg_y = sum_y / static_cast<double>(N);
    for (int j = 0; j < K; j++) {
        if (maf[j] > MAF_UB) continue;
        const double t = truncate_weight(binary ? carrier_log_odds(c, j, y, sum_y) : carrier_slope(c, j, y, avg_y));
        w[j] = t + delta;
        w[K + j] = t - delta;
    }
    for (int r = 0; r < 2; r++) {
        S_opp[r].idx.clear();
        S_opp[r].val.clear();
        carriers_weighted(c, &w[static_cast<size_t>(r) * K], S_opp[r].idx, S_opp[r].val);
    }
}

double erec_combine(double Z0, double Z1)
{
    const double a0 = std::fabs(Z0), a1 = std::fabs(Z1);
    if (std::isnan(a0)) return a0;
    if (std::isnan(a1)) return a0;
    return a1 > a0 ? a1 : a0;
}

double erec_stat(const Carriers &c, const double *maf, double MAF_UB, double delta, const ScoreNull &nm,
                 const double *y, std::vector<double> &w, SparseColumn *S_opp, double *SZ)
{
    getS_opp_carriers(c, nm.binary, y, maf, MAF_UB, delta, w, S_opp);
    double U, V, Z[2];
    for (int r = 0; r < 2; r++) {
        const int n = static_cast<int>(S_opp[r].idx.size());
        const int *idx = S_opp[r].idx.data();
        const double *val = S_opp[r].val.data();
        Z[r] = nm.binary ? score_stat_sparse(n, idx, val, nm.D, nm.z, nm.centerY, nm.v, nm.Iz, SZ, &U, &V)
                         : score_stat_quanTrait_sparse(n, idx, val, nm.D, nm.z, nm.centerY, nm.SigmaSQ, nm.Iz, SZ,
                                                       &U, &V);
    }
    return erec_combine(Z[0], Z[1]);
}
