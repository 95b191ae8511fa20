#include "dense_burden.h"

#include <cmath>

#include "numeric/matrix.h"
#include "nullmodel/nullmodel.h"

namespace {

// Allele counts of one gene over the variants that pass MAF_UB, compared with MAC_LB.
struct GeneTally {
    int N5_count = 0;            // variants with maf above MAF_UB
    double minor_allele = 0;     // counted alleles of the variants within MAF_UB
    double minor_allele_T1 = 0;  // ... with maf below the T1 limit
    double minor_allele_T5 = 0;  // ... with maf below the T5 limit
};

// Sum of the observed genotypes of variant j (*num) and twice their number (*den).
void allele_count(int N, double **x, int j, double *num, double *den)
{
    double p_hat_num = 0, p_hat_den = 0;
    for (int i = 0; i < N; i++) {
        if (x[i][j] >= 0) {
            p_hat_num += x[i][j];
            p_hat_den += 2;
        }
    }
    *num = p_hat_num;
    *den = p_hat_den;
}

// In-sample frequency of the counted allele. A variant with no observed genotype has no
// alleles to count: frequency 0, so it adds nothing to the scores instead of a NaN that
// would make every subject's score, and with it the whole gene, not a number.
double allele_freq(double num, double den) { return den > 0 ? num / den : 0.0; }

// Adds variant j to the tally; false when its maf is above MAF_UB (it then counts nowhere).
bool tally_variant(double maf_j, double num, double MAF_UB, GeneTally &t)
{
    if (maf_j > MAF_UB) {
        t.N5_count++;
        return false;
    }
    t.minor_allele += num;
    if (maf_j < T1_MAF_LIMIT) t.minor_allele_T1 += num;
    if (maf_j < T5_MAF_LIMIT) t.minor_allele_T5 += num;
    return true;
}

// First pass of the dominant and recessive routines: q and the tally, x untouched.
GeneTally count_pass(int N, int N_SNP, double **x, double MAF_UB, const double *maf, double *q)
{
    GeneTally t;
    for (int j = 0; j < N_SNP; j++) {
        double num, den;
        allele_count(N, x, j, &num, &den);
        q[j] = 1 - allele_freq(num, den);
        tally_variant(maf[j], num, MAF_UB, t);
    }
    return t;
}

bool untestable(const GeneTally &t, int N_SNP, int MAC_LB)
{
    return t.N5_count == N_SNP || MAC_LB > t.minor_allele;
}

// Zeroes the T1 and T5 rows whose variants carry fewer than MAC_LB alleles.
void apply_mac_bound(int N, double **S, int MAC_LB, const GeneTally &t)
{
    if (MAC_LB > t.minor_allele_T1)
        for (int i = 0; i < N; i++) S[0][i] = 0;
    if (MAC_LB > t.minor_allele_T5)
        for (int i = 0; i < N; i++) S[1][i] = 0;
}

const double kLimits[2] = {T1_MAF_LIMIT, T5_MAF_LIMIT};

} // namespace

void getS(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB, const double *maf,
          int *flag, int maf_flag, double *q)
{
    DMat wt0(0, 2, 0, N_SNP - 1);
    GeneTally t;
    for (int j = 0; j < N_SNP; j++) {
        double num, den;
        allele_count(N, x, j, &num, &den);
        q[j] = 1 - allele_freq(num, den);
        const double impute = den > 0 ? 2 * num / den : 0.0;
        for (int i = 0; i < N; i++)
            if (x[i][j] < 0) x[i][j] = impute;

        wt0[0][j] = wt0[1][j] = wt0[2][j] = 0;
        if (!tally_variant(maf[j], num, MAF_UB, t)) continue;
        if (maf[j] < T1_MAF_LIMIT) wt0[0][j] = 1;
        if (maf[j] < T5_MAF_LIMIT) wt0[1][j] = 1;
        // Madsen-Browning: inverse binomial standard deviation; the in-sample frequency is
        // smoothed by one allele when the map gave no MAF column.
        const double r = maf_flag == 1 ? (1 + num) / (den + 2) : maf[j];
        wt0[2][j] = 1 / std::sqrt(r * (1 - r));
    }
    if (untestable(t, N_SNP, MAC_LB)) {
        *flag = 1;
        return;
    }
    for (int i = 0; i < N; i++) {
        for (int s = 0; s < 3; s++) {
            double sum = 0;
            for (int j = 0; j < N_SNP; j++) sum += wt0[s][j] * x[i][j];
            S[s][i] = sum;
        }
    }
    apply_mac_bound(N, S, MAC_LB, t);
}

void getS_CMC(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB,
              const double *maf, int *flag, double *q)
{
    const GeneTally t = count_pass(N, N_SNP, x, MAF_UB, maf, q);
    if (untestable(t, N_SNP, MAC_LB)) {
        *flag = 1;
        return;
    }
    for (int i = 0; i < N; i++) {
        for (int s = 0; s < 2; s++) {
            double score = 0, P = 1; // P: probability that no missing genotype carries
            for (int j = 0; j < N_SNP; j++) {
                if (!(maf[j] < kLimits[s])) continue;
                if (x[i][j] > 0.5)
                    score = 1.0;
                else if (x[i][j] < -0.1)
                    P = P * (q[j] * q[j]);
            }
            if (std::fabs(score) < 0.1 && 1 - P > 0) score = 1 - P;
            S[s][i] = score;
        }
    }
    apply_mac_bound(N, S, MAC_LB, t);
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < N_SNP; j++) {
            if (x[i][j] > 0)
                x[i][j] = 1.0;
            else if (x[i][j] < -0.1)
                x[i][j] = 1 - q[j] * q[j];
        }
    }
}

void getS_REC(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB,
              const double *maf, int *flag, double *q)
{
    const GeneTally t = count_pass(N, N_SNP, x, MAF_UB, maf, q);
    if (untestable(t, N_SNP, MAC_LB)) {
        *flag = 1;
        return;
    }
    DVec missing_q(0, N_SNP - 1); // the q of one subject's missing genotypes, at most N_SNP
    for (int i = 0; i < N; i++) {
        for (int s = 0; s < 2; s++) {
            double w = 0; // observed counted alleles
            int m = 0;    // missing genotypes
            for (int j = 0; j < N_SNP; j++) {
                if (!(maf[j] < kLimits[s])) continue;
                if (x[i][j] > 0.5)
                    w += x[i][j];
                else if (x[i][j] < -0.1)
                    m++;
            }
            if (m == 0 || w >= 2) {
                S[s][i] = w >= 2 ? 1.0 : 0.0;
                continue;
            }
            int k = 0;
            for (int j = 0; j < N_SNP; j++)
                if (maf[j] < kLimits[s] && x[i][j] < -0.1) missing_q[k++] = q[j];
            S[s][i] = getS_REC_impute(w, m, missing_q);
        }
    }
    apply_mac_bound(N, S, MAC_LB, t);
    for (int i = 0; i < N; i++) {
        for (int j = 0; j < N_SNP; j++) {
            if (x[i][j] >= 0)
                x[i][j] = x[i][j] >= 2 ? 1.0 : 0.0;
            else if (x[i][j] < -0.1)
                x[i][j] = (1 - q[j]) * (1 - q[j]);
        }
    }
}

double burdenMAC(int MODEL, int n, int N_SNP, double **x0, const double *maf, double thresh)
{
    double count = 0;
    for (int i = 0; i < n; i++) {
        if (MODEL == MODEL_RECESSIVE) {
            double alleles = 0;
            for (int j = 0; j < N_SNP; j++)
                if (maf[j] <= thresh && x0[i][j] > 0.1) alleles += x0[i][j];
            if (alleles >= 2) count++;
        } else {
            for (int j = 0; j < N_SNP; j++) {
                if (maf[j] <= thresh && x0[i][j] >= 1) {
                    count++;
                    break;
                }
            }
        }
    }
    return count;
}

int burden_step(int MODEL, int N, int N_SNP, double **x, double **x0, double **S, double MAF_UB,
                int MAC_LB, const double *maf, int maf_flag, double *q, int *mac_fix)
{
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N_SNP; j++) x0[i][j] = x[i][j];

    int flag = 0;
    if (MODEL == MODEL_DOMINANT)
        getS_CMC(N, N_SNP, x, S, MAF_UB, MAC_LB, maf, &flag, q);
    else if (MODEL == MODEL_RECESSIVE)
        getS_REC(N, N_SNP, x, S, MAF_UB, MAC_LB, maf, &flag, q);
    else
        getS(N, N_SNP, x, S, MAF_UB, MAC_LB, maf, &flag, maf_flag, q);

    // Carrier counts come from the raw genotypes; the casts truncate.
    mac_fix[0] = static_cast<int>(burdenMAC(MODEL, N, N_SNP, x0, maf, T1_MAF_LIMIT));
    mac_fix[1] = static_cast<int>(burdenMAC(MODEL, N, N_SNP, x0, maf, T5_MAF_LIMIT));
    if (MODEL == MODEL_ADDITIVE) mac_fix[2] = static_cast<int>(burdenMAC(MODEL, N, N_SNP, x0, maf, 1.0));
    return flag;
}

int burden_score_tests(int N, int D, int N_FIX, int binary, const double *y, double **S,
                       const double *const *z, const double *centerY, const double *v,
                       double SigmaSQ, const double *const *Iz, double *U, double *V, double *Z,
                       double *wstat, double *pvalue, double **SZ)
{
    int not_computed = 0;
    for (int t = 0; t < N_FIX; t++) {
        Z[t] = binary ? score_stat(N, D, y, S[t], z, centerY, v, Iz, SZ[t], &U[t], &V[t])
                      : score_stat_quanTrait(N, D, y, S[t], z, centerY, SigmaSQ, Iz, SZ[t], &U[t], &V[t]);
        // A score that is the same for every subject has no variance, whatever rounding says.
        if (constant_variable(N, S[t])) Z[t] = std::nan("");
        wstat[t] = std::fabs(Z[t]);
        pvalue[t] = asymptotic_pvalue(Z[t]);
        if (pvalue[t] == PVALUE_NOT_COMPUTED) not_computed++;
    }
    return not_computed;
}
