#include "vt_stats.h"

#include <vector>

#include "burden/burden.h"
#include "entries.h"
#include "nullmodel/score_set.h"

// A genotype below this is missing (stored as -1).
static constexpr double MISSING_BELOW = -0.1;

// Burden score over the variants with maf <= t of a subject whose nonzero genotypes are
// variant[0..n-1], value[0..n-1] (a zero genotype adds nothing under any model). qm is
// scratch of N_SNP values.
static double vt_score(int MODEL, size_t n, const int *variant, const double *value, const double *maf,
                       const double *q, double t, double *qm)
{
    if (MODEL == MODEL_ADDITIVE) {
        double s = 0.0;
        for (size_t a = 0; a < n; a++) {
            const int k = variant[a];
            if (maf[k] > t) continue;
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
    if (s >= 2) return 1.0;
    if (m == 0) return 0.0;
    return getS_REC_impute(s, m, qm);
}

static void entries_scores(const SubjectEntries &e, int MODEL, int N, int N_SNP, int N_UNIQ, const double *thresh,
                           const double *maf, const double *q, double **S_var)
{
    std::vector<double> qm(static_cast<size_t>(N_SNP));
    for (int j = 0; j < N_UNIQ; j++) {
        for (int i = 0; i < N; i++) S_var[j][i] = 0.0;
        for (size_t s = 0; s < e.subject.size(); s++) {
            const size_t a = e.start[s];
            S_var[j][e.subject[s]] = vt_score(MODEL, e.start[s + 1] - a, &e.variant[a], &e.value[a], maf, q,
                                              thresh[j], qm.data());
        }
    }
}

void vt_burden_scores(int MODEL, int N, int N_SNP, const double *const *x0, int N_UNIQ, const double *thresh,
                      const double *maf, const double *q, double **S_var)
{
    SubjectEntries e;
    collect_entries(N, N_SNP, x0, e);
    entries_scores(e, MODEL, N, N_SNP, N_UNIQ, thresh, maf, q, S_var);
}

static int vt_stats(const ScoreNull &nm, int MODEL, int N_SNP, const double *const *x0, int N_UNIQ,
                    const double *thresh, const double *maf, const double *q, int MAC_LB, int *mac_thresh,
                    double **S_var, double *U, double **cov, int *null_thresh)
{
    SubjectEntries e;
    collect_entries(nm.N, N_SNP, x0, e);
    entries_scores(e, MODEL, nm.N, N_SNP, N_UNIQ, thresh, maf, q, S_var);
    std::vector<SparseColumn> cols(static_cast<size_t>(N_UNIQ));
    for (int j = 0; j < N_UNIQ; j++) {
        mac_thresh[j] = static_cast<int>(entries_mac(e, MODEL, maf, thresh[j]));
        sparse_column(nm.N, S_var[j], 1, cols[j]);
    }
    return score_columns(nm, N_UNIQ, cols.data(), mac_thresh, MAC_LB, U, cov, null_thresh);
}

void VT_binary_fixThresh(int MODEL, int N, int p, int N_SNP, const double *const *x0, const double *const *z,
                         const double *centerY, const double *v, const double *const *Iz, int N_UNIQ,
                         const double *thresh, const double *maf, const double *q, int MAC_LB, int *mac_thresh,
                         double **S_var, double *U, double **cov, int *N_WT, int *null_thresh)
{
    ScoreNull nm;
    nm.N = N, nm.D = p, nm.binary = 1, nm.z = z, nm.centerY = centerY, nm.v = v, nm.Iz = Iz;
    *N_WT = vt_stats(nm, MODEL, N_SNP, x0, N_UNIQ, thresh, maf, q, MAC_LB, mac_thresh, S_var, U, cov, null_thresh);
}

void VT_quan_fixThresh(int MODEL, int N, int p, int N_SNP, const double *const *x0, const double *const *z,
                       const double *centerY, double SigmaSQ, const double *const *Iz, int N_UNIQ,
                       const double *thresh, const double *maf, const double *q, int MAC_LB, int *mac_thresh,
                       double **S_var, double *U, double **cov, int *N_WT, int *null_thresh)
{
    ScoreNull nm;
    nm.N = N, nm.D = p, nm.binary = 0, nm.z = z, nm.centerY = centerY, nm.SigmaSQ = SigmaSQ, nm.Iz = Iz;
    *N_WT = vt_stats(nm, MODEL, N_SNP, x0, N_UNIQ, thresh, maf, q, MAC_LB, mac_thresh, S_var, U, cov, null_thresh);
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
            if (score != 0.0) col.idx.push_back(c.subj[s]), col.val.push_back(score);
        }
        mac_thresh[j] = static_cast<int>(limits.count(thresh[j]));
    }
    return score_columns(nm, N_UNIQ, cols, mac_thresh, MAC_LB, U, cov, null_thresh);
}
