/*
 * Builds one weighted burden score per subject and weight set, then passes the nonzero ones as
 * sparse columns to score_columns, which fills the scores and covariance and returns the
 * informative count. MULTI_binary and MULTI_quan pack their arrays into a ScoreNull and share a
 * dense pass over every subject and variant. multi_stats_carriers applies the same rules to the
 * stored entries alone, in columns the caller keeps.
 */
#include "multi.h"

#include <cstddef>
#include <vector>

#include "nullmodel/score_set.h"

// A genotype below this is missing (stored as -1); above CARRIER_ABOVE it carries the allele.
static constexpr double MISSING_BELOW = -0.1;
static constexpr double CARRIER_ABOVE = 0.1;

static int multi_stats(const ScoreNull &nm, int N_SNP, const double *const *x0, int n_weight,
                       const double *const *wt, const double *q, int MAC_LB, int *mac_weight, double *U,
                       double **cov, int *null_weight)
{
    std::vector<SparseColumn> cols(static_cast<std::size_t>(n_weight));
    for (int k = 0; k < n_weight; k++) {
        int carriers = 0;
        for (int i = 0; i < nm.N; i++) {
            double s = 0.0;
            bool carrier = false;
            for (int j = 0; j < N_SNP; j++) {
                const double x = x0[i][j];
                if (x == 0.0) continue;  // adds nothing and carries nothing
                // With q = 0.99 a missing genotype enters as 0.02, the mean at that frequency. The
                // carrier test below reads x, still -1, so an imputed value never makes a carrier.
                const double g = x < MISSING_BELOW ? 2 * (1 - q[j]) : x;
                s += g * wt[k][j];
                // A dosage of 0.05 adds to the score but does not count its subject. A variant of
                // zero or negative weight does not count it either.
                if (wt[k][j] > 0 && x > CARRIER_ABOVE) carrier = true;
            }
            if (carrier) carriers++;
            // Subjects come in rising order, so idx is sorted. Weights of 1 and -1 on two single
            // copies cancel to 0: the subject gets no entry yet still counts as a carrier.
            if (s != 0.0) cols[k].idx.push_back(i), cols[k].val.push_back(s);
        }
        mac_weight[k] = carriers;
    }
    return score_columns(nm, n_weight, cols.data(), mac_weight, MAC_LB, U, cov, null_weight);
}

void MULTI_binary(int N, int p, int N_SNP, const double *const *x0, const double *const *z, const double *centerY,
                  const double *v, const double *const *Iz, int n_weight, const double *const *wt, const double *q,
                  int MAC_LB, int *mac_weight, double *U, double **cov, int *N_MULTI, int *null_weight)
{
    ScoreNull nm;
    nm.N = N, nm.D = p, nm.binary = 1, nm.z = z, nm.centerY = centerY, nm.v = v, nm.Iz = Iz;
    *N_MULTI = multi_stats(nm, N_SNP, x0, n_weight, wt, q, MAC_LB, mac_weight, U, cov, null_weight);
}

void MULTI_quan(int N, int p, int N_SNP, const double *const *x0, const double *const *z, const double *centerY,
                double SigmaSQ, const double *const *Iz, int n_weight, const double *const *wt, const double *q,
                int MAC_LB, int *mac_weight, double *U, double **cov, int *N_MULTI, int *null_weight)
{
    ScoreNull nm;
    // The linear model sets SigmaSQ and leaves v unset; the logistic one does the reverse.
    nm.N = N, nm.D = p, nm.binary = 0, nm.z = z, nm.centerY = centerY, nm.SigmaSQ = SigmaSQ, nm.Iz = Iz;
    *N_MULTI = multi_stats(nm, N_SNP, x0, n_weight, wt, q, MAC_LB, mac_weight, U, cov, null_weight);
}

int multi_stats_carriers(const ScoreNull &nm, const Carriers &c, int n_weight, const double *const *wt,
                         const double *q, int MAC_LB, int *mac_weight, SparseColumn *cols, double *U, double **cov,
                         int *null_weight)
{
    for (int k = 0; k < n_weight; k++) {
        SparseColumn &col = cols[k];
        // The columns may still hold the last gene's entries, and the loop below only appends.
        col.idx.clear();
        col.val.clear();
        int carriers = 0;
        for (size_t r = 0; r < c.subj.size(); r++) {
            double s = 0.0;
            bool carrier = false;
            // Row r owns the entries from row[r] up to but not including row[r + 1], so row needs
            // one element more than subj.
            for (long e = c.row[r]; e < c.row[r + 1]; e++) {
                const int j = c.var[e];
                const double x = c.sraw[e];
                const double g = x < MISSING_BELOW ? 2 * (1 - q[j]) : x;
                s += g * wt[k][j];
                if (wt[k][j] > 0 && x > CARRIER_ABOVE) carrier = true;
            }
            if (carrier) carriers++;
            // The entry takes the subject's own number, not its row r, because subjects without
            // stored entries may have no row.
            if (s != 0.0) col.idx.push_back(c.subj[r]), col.val.push_back(s);
        }
        mac_weight[k] = carriers;
    }
    return score_columns(nm, n_weight, cols, mac_weight, MAC_LB, U, cov, null_weight);
}
