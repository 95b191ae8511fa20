/*
 * Turns the nonzero genotypes of each subject into one burden score per MAF threshold.
 * vt_stats_carriers walks the thresholds and, within each, the subjects, handing vt_score the
 * subject's slice of the carrier form and collecting the nonzero scores as a sparse column. Once
 * all columns and carrier counts are filled, score_columns computes the statistics from them
 * together.
 */
#include "vt_stats.h"

#include <vector>

#include "burden/burden.h"
#include "nullmodel/score_set.h"

// A genotype below this is missing (stored as -1).
static constexpr double MISSING_BELOW = -0.1;

double vt_score(int MODEL, size_t n, const int *variant, const double *value, const double *maf, const double *q,
                double t, double *qm)
{
    if (MODEL == MODEL_ADDITIVE) {
        double s = 0.0;
        for (size_t a = 0; a < n; a++) {
            const int k = variant[a];
            if (maf[k] > t) continue;
            // A missing genotype adds its expected allele count: q = 0.99 gives 0.02.
            s += value[a] < MISSING_BELOW ? 2 * (1 - q[k]) : value[a];
        }
        return s;
    }
    if (MODEL == MODEL_DOMINANT) {
        double P = 1.0;
        for (size_t a = 0; a < n; a++) {
            const int k = variant[a];
            if (maf[k] > t) continue;
            if (value[a] > 0.5) return 1.0;
            if (value[a] < MISSING_BELOW) P *= q[k] * q[k];
        }
        // P is the chance that no missing genotype carries an allele: two missing at q = 0.99 give
        // P = 0.9606 and a score of 0.0394. Without any, P stays 1 and the score is 0.
        return 1 - P > 0 ? 1 - P : 0.0;
    }
    double s = 0.0;
    int m = 0;
    for (size_t a = 0; a < n; a++) {
        const int k = variant[a];
        if (maf[k] > t) continue;
        if (value[a] > 0.5) s += value[a];
        if (value[a] < MISSING_BELOW) qm[m++] = q[k];
    }
    // Two observed alleles settle the score whatever is missing; with fewer and nothing missing it
    // is 0.
    if (s >= 2) return 1.0;
    if (m == 0) return 0.0;
    return getS_REC_impute(s, m, qm);
}

int vt_stats_carriers(const ScoreNull &nm, int MODEL, const Carriers &c, int N_UNIQ, const double *thresh,
                      const double *maf, const double *q, int MAC_LB, int *mac_thresh, SparseColumn *cols,
                      double *U, double **cov, int *null_thresh, std::vector<double> &qm,
                      CarrierLimits *kept_limits)
{
    qm.resize(static_cast<size_t>(c.K));
    CarrierLimits own;
    CarrierLimits &limits = kept_limits ? *kept_limits : own;
    limits.build(c, MODEL, maf);
    for (int j = 0; j < N_UNIQ; j++) {
        SparseColumn &col = cols[j];
        col.idx.clear();
        col.val.clear();
        for (size_t s = 0; s < c.subj.size(); s++) {
            const long a = c.row[s];
            const double score = vt_score(MODEL, static_cast<size_t>(c.row[s + 1] - a), &c.var[a], &c.sraw[a], maf,
                                          q, thresh[j], qm.data());
            // Zero scores are left out, so a subject absent from idx has score 0.
            if (score != 0.0) col.idx.push_back(c.subj[s]), col.val.push_back(score);
        }
        mac_thresh[j] = static_cast<int>(limits.count(thresh[j]));
    }
    return score_columns(nm, N_UNIQ, cols, mac_thresh, MAC_LB, U, cov, null_thresh);
}
