/*
 * Turns a gene's genotypes into one sparse column per variant, counts the carriers of each, and
 * hands both to score_columns, which fills the scores, covariances and flags. The dense entry
 * points differ only in the null model they pack into a ScoreNull; the carrier form reads
 * genotypes already listed by variant. The SKAT weights are computed apart, from allele
 * frequencies alone.
 */
#include <gsl/gsl_randist.h>

#include <vector>

#include "nullmodel/score_set.h"
#include "skat.h"

// Variant columns of x with the SKAT carrier count: a value of at least 1 (a missing or
// fractional value below 1 does not count).
static int skat_scores(const ScoreNull &nm, int N_SNP, const double *const *x, int MAC_LB, int *mac,
                       double *U, double **cov, int *null_flag)
{
    std::vector<SparseColumn> cols(static_cast<size_t>(N_SNP));
    for (int i = 0; i < N_SNP; i++) {
        SparseColumn &c = cols[i];
        int count = 0;
        for (int j = 0; j < nm.N; j++) {
            const double s = x[j][i];
            if (s >= 1.0) count++;
            // Storing and counting use different tests: a value of 0.4 enters the column and so
            // the score, but leaves mac unchanged. A NaN is stored too, since it compares unequal
            // to zero.
            if (s != 0.0) c.idx.push_back(j), c.val.push_back(s);
        }
        mac[i] = count;
    }
    return score_columns(nm, N_SNP, cols.data(), mac, MAC_LB, U, cov, null_flag);
}

void SKAT_binary(int N, int p, int N_SNP, const double *const *x, const double *const *z,
                 const double *centerY, const double *v, const double *const *Iz, int MAC_LB,
                 int *mac_thresh, double *U, double **cov, int *N_WT, int *null_thresh)
{
    ScoreNull nm;
    nm.N = N, nm.D = p, nm.binary = 1, nm.z = z, nm.centerY = centerY, nm.v = v, nm.Iz = Iz;
    *N_WT = skat_scores(nm, N_SNP, x, MAC_LB, mac_thresh, U, cov, null_thresh);
}

void SKAT_quan(int N, int p, int N_SNP, const double *const *x, const double *const *z,
               const double *centerY, double SigmaSQ, const double *const *Iz, int MAC_LB,
               int *mac_thresh, double *U, double **cov, int *N_WT, int *null_thresh)
{
    ScoreNull nm;
    nm.N = N, nm.D = p, nm.binary = 0, nm.z = z, nm.centerY = centerY, nm.SigmaSQ = SigmaSQ, nm.Iz = Iz;
    *N_WT = skat_scores(nm, N_SNP, x, MAC_LB, mac_thresh, U, cov, null_thresh);
}

int skat_scores_carriers(const ScoreNull &nm, const Carriers &c, int MAC_LB, int *mac, SparseColumn *cols, double *U,
                         double **cov, int *null_flag)
{
    for (int j = 0; j < c.K; j++) {
        SparseColumn &col = cols[j];
        // The caller reuses cols, so entries left from an earlier gene must go before the appends
        // below.
        col.idx.clear();
        col.val.clear();
        int count = 0;
        for (long e = c.col[j]; e < c.col[j + 1]; e++) {
            const double s = c.coded[e];
            if (s >= 1.0) count++;
            if (s != 0.0) col.idx.push_back(c.idx[e]), col.val.push_back(s);
        }
        mac[j] = count;
    }
    return score_columns(nm, c.K, cols, mac, MAC_LB, U, cov, null_flag);
}

void skat_weights_sq(int N_SNP, const double *maf, double *weight_sq)
{
    for (int i = 0; i < N_SNP; i++) {
        // Squared because SKAT multiplies the weight by S * S and takes its root for the
        // covariance; maf 0 gives 25 * 25 = 625.
        const double w = gsl_ran_beta_pdf(maf[i], 1.0, 25.0);
        weight_sq[i] = w * w;
    }
}
