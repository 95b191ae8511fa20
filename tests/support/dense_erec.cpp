/*
 * Recomputes a gene's EREC weights and scores from full genotype matrices. For a variant within
 * MAF_UB, the two scoring functions estimate an effect, limit it to [-3, 3] and shift it by +delta
 * and -delta; weighted_scores then turns the two weight vectors into two scores per subject.
 * prepare_erec instead lays the same matrices out as sparse lists by subject and by variant, adds
 * column moments for a quantitative trait, and finishes with erec_close_setup.
 */
#include "dense_erec.h"

#include <cmath>
#include <vector>

static double truncate_weight(double t)
{
    if (t > 3.0) return 3.0;
    if (t < -3.0) return -3.0;
    return t;  // a NaN stays so
}

// Terms are added in ascending j, zero weights included. Keep that order: another one can round
// differently, and these sums are compared bit for bit.
static void weighted_scores(int N, int N_SNP, const double *const *x, const std::vector<double> &w0,
                            const std::vector<double> &w1, double **S_opp)
{
    for (int i = 0; i < N; i++) {
        double s0 = 0.0, s1 = 0.0;
        for (int j = 0; j < N_SNP; j++) {
            s0 += x[i][j] * w0[j];
            s1 += x[i][j] * w1[j];
        }
        S_opp[0][i] = s0;
        S_opp[1][i] = s1;
    }
}

void getS_opp_quan(int N, int N_SNP, const double *y, const double *const *x, double **S_opp, const double *maf,
                   double MAF_UB, double delta)
{
    // Weights start at 0, so a variant skipped for its maf adds nothing to either score.
    std::vector<double> w0(static_cast<size_t>(N_SNP), 0.0), w1(static_cast<size_t>(N_SNP), 0.0);
    double sum_y = 0.0;
    for (int i = 0; i < N; i++) sum_y += y[i];
    const double avg_y = sum_y / N;
    for (int j = 0; j < N_SNP; j++) {
        if (maf[j] > MAF_UB) continue;
        double sum_x = 0.0;
        for (int i = 0; i < N; i++) sum_x += x[i][j];
        const double avg_x = sum_x / N;
        double U = 0.0, V = 0.0;
        for (int i = 0; i < N; i++) {
            U += (y[i] - avg_y) * (x[i][j] - avg_x);
            V += (x[i][j] - avg_x) * (x[i][j] - avg_x);
        }
        // U / V is the slope of y on the column. With y = 1, 2, 3 and x = 0, 1, 2, U = 2 and V =
        // 2, so the slope is 1 and delta = 1 gives weights 2 and 0.
        const double tmp = truncate_weight(U / V);
        w0[j] = tmp + delta;
        w1[j] = tmp - delta;
    }
    weighted_scores(N, N_SNP, x, w0, w1, S_opp);
}

void getS_opp(int N, int N_SNP, const double *y, const double *const *x0, const double *const *x, double **S_opp,
              const double *maf, double MAF_UB, double delta)
{
    std::vector<double> w0(static_cast<size_t>(N_SNP), 0.0), w1(static_cast<size_t>(N_SNP), 0.0);
    for (int j = 0; j < N_SNP; j++) {
        if (maf[j] > MAF_UB) continue;
        double n11 = 0, n10 = 0, n01 = 0, n00 = 0;
        for (int i = 0; i < N; i++) {
            // A missing genotype stays out of the table, yet the subject's filled value in x still
            // enters the score.
            if (x0[i][j] < 0) continue;
            if (x0[i][j] > 0) {
                n11 += y[i];
                n10 += 1 - y[i];
            } else {
                n01 += y[i];
                n00 += 1 - y[i];
            }
        }
        // The added 1 keeps the logarithm finite when a cell is empty. Counts n11 = 3, n10 = 1,
        // n01 = 4, n00 = 9 give log(4 * 10 / (2 * 5)) = 1.386.
        const double tmp = truncate_weight(std::log((n11 + 1) * (n00 + 1) / ((n10 + 1) * (n01 + 1))));
        w0[j] = tmp + delta;
        w1[j] = tmp - delta;
    }
    weighted_scores(N, N_SNP, x, w0, w1, S_opp);
}

void prepare_erec(const ResampleModel &m, int K, const double *const *x, const double *const *x0, const double *maf,
                  double MAF_UB, double delta, ErecScore &e)
{
    const int N = m.N;
    e = ErecScore{};
    e.K = K, e.MAF_UB = MAF_UB, e.delta = delta;
    e.maf.assign(maf, maf + K);
    for (int i = 0; i < N; i++) {
        const size_t before = e.var.size();
        for (int j = 0; j < K; j++)
            if (x[i][j] != 0.0) {
                e.var.push_back(j);
                e.x.push_back(x[i][j]);
            }
        // Subjects without a nonzero filled genotype get no row. Rows with 2, 0 and 1 nonzero
        // values give subj = 0, 2 and, after the closing offset, start = 0, 2, 3.
        if (e.var.size() == before) continue;
        e.subj.push_back(i);
        e.start.push_back(static_cast<int>(before));
    }
    e.start.push_back(static_cast<int>(e.var.size()));
    std::vector<double> avg_x(static_cast<size_t>(K), 0.0);  // column means
    e.var_x.assign(static_cast<size_t>(K), 0.0);
    e.centred_zero.assign(static_cast<size_t>(K), 0.0);
    for (int j = 0; j < K; j++) {
        e.col_start.push_back(static_cast<int>(e.col_idx.size()));
        e.miss_start.push_back(static_cast<int>(e.miss_idx.size()));
        // The binary lists must come from x0, because filling has replaced the missing marks in x.
        // A quantitative trait leaves both lists empty, so its starts are all 0.
        if (m.binary) {
            for (int i = 0; i < N; i++) {
                if (x0[i][j] > 0) e.col_idx.push_back(i);
                if (x0[i][j] < 0) e.miss_idx.push_back(i);
            }
            continue;
        }
        double sum_x = 0.0;
        for (int i = 0; i < N; i++) sum_x += x[i][j];
        const double mean = sum_x / N;
        double V = 0.0;
        for (int i = 0; i < N; i++) V += (x[i][j] - mean) * (x[i][j] - mean);
        erec_set_moments(j, mean, V, avg_x, e);
    }
    erec_close_setup(m.binary, maf, MAF_UB, avg_x, e);
}

