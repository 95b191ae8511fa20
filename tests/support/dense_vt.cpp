/*
 * Reduces the genotype matrix to each subject's nonzero entries, then derives carrier counts,
 * thresholds, burden scores and VT statistics from them. The functions that take x0 rebuild the
 * entries with collect_entries, so no state is kept between calls. For the statistics, vt_stats
 * fills the score rows and carrier counts, converts the rows to sparse columns and passes them to
 * score_columns. The two fixThresh functions differ in the null model they describe.
 */
#include "dense_vt.h"

#include <utility>

#include "burden/carrier_rule.h"
#include "nullmodel/score_set.h"
#include "vt/thresholds.h"
#include "vt/vt_stats.h"

// Missing genotypes are kept, since -1 is not 0. Rows (0, 1, -1), (0, 0, 0), (2, 0, 0) give
// subject = 0, 2, start = 0, 2, 3, variant = 1, 2, 0 and value = 1, -1, 2.
void collect_entries(int N, int N_SNP, const double *const *x0, SubjectEntries &e)
{
    // Old contents are dropped so that e can be reused. The leading 0 in start makes it one longer
    // than subject, so start[s + 1] exists for the last subject too.
    e.subject.clear();
    e.start.assign(1, 0);
    e.variant.clear();
    e.value.clear();
    for (int i = 0; i < N; i++) {
        const size_t before = e.variant.size();
        for (int k = 0; k < N_SNP; k++) {
            if (x0[i][k] == 0.0) continue;
            e.variant.push_back(k);
            e.value.push_back(x0[i][k]);
        }
        // Skipping empty rows guarantees a listed subject at least one entry, which entries_scores
        // relies on when it takes the address of the first.
        if (e.variant.size() == before) continue;
        e.subject.push_back(i);
        e.start.push_back(e.variant.size());
    }
}

double entries_mac(const SubjectEntries &e, int MODEL, const double *maf, double t)
{
    double count = 0;
    for (size_t s = 0; s < e.subject.size(); s++) {
        const size_t first = e.start[s];
        // carries_burden numbers a subject's entries from 0; the lambda shifts that index to the
        // subject's place in the shared arrays.
        auto entry = [&](long a) { return std::pair{e.variant[first + a], e.value[first + a]}; };
        if (carries_burden(MODEL, maf, t, static_cast<long>(e.start[s + 1] - first), entry)) count++;
    }
    return count;
}

void getThresh(int MODEL, int n, int N_SNP, const double *const *x0, const double *maf, int MAC_LB,
               int *n_thresh, double *thresh)
{
    SubjectEntries e;
    collect_entries(n, N_SNP, x0, e);
    ThreshWork w;
    // The threshold search gets the carrier count as a callback, so it uses the same counting rule
    // as mac_thresh in vt_stats.
    thresholds_from(N_SNP, maf, MAC_LB, [&](double t) { return entries_mac(e, MODEL, maf, t); }, n_thresh, thresh,
                    w);
}

static void entries_scores(const SubjectEntries &e, int MODEL, int N, int N_SNP, int N_UNIQ, const double *thresh,
                           const double *maf, const double *q, double **S_var)
{
    // Scratch for vt_score with room for a subject carrying every variant, allocated once and
    // reused across subjects and thresholds.
    std::vector<double> qm(static_cast<size_t>(N_SNP));
    for (int j = 0; j < N_UNIQ; j++) {
        // The loop below visits listed subjects alone, so the rest of the row must be zeroed first
        // or it would keep the caller's old values.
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

// The order matters: sparse_column reads the rows that entries_scores fills, and score_columns
// needs the columns and mac_thresh complete.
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
    // nm refers to the caller's arrays and lives for this call alone. SigmaSQ is left unset here,
    // as v is in the quantitative version.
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

