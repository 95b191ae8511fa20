// The burden step on the carrier form. Each sum takes the same terms in the same order as
// the dense routines of scores.cpp, less the zero genotypes, which add nothing; so the
// scores, frequencies and counts equal theirs to the last bit.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "burden.h"
#include "carrier_rule.h"
#include "nullmodel/nullmodel.h"
#include "numeric/error.h"

namespace {

// Allele counts of one gene over the variants that pass MAF_UB (as in scores.cpp).
struct Tally {
    int above = 0;
    double alleles = 0, alleles_T1 = 0, alleles_T5 = 0;
};

const double kLimits[2] = {T1_MAF_LIMIT, T5_MAF_LIMIT};

// q, the tally and (additive) the filled genotypes and score weights of every variant.
void count_variants(const Carriers &c, double MAF_UB, const double *maf, double *q, Tally &t, double *num_out,
                    double *den_out)
{
    for (int j = 0; j < c.K; j++) {
        double num = 0;
        long not_observed = 0;  // a genotype that is not >= 0 has no alleles to count
        for (long e = c.col[j]; e < c.col[j + 1]; e++) {
            const double x = c.raw[e];
            if (x >= 0)
                num += x;
            else
                not_observed++;
        }
        const double den = 2.0 * static_cast<double>(c.N - not_observed);
        q[j] = 1 - (den > 0 ? num / den : 0.0);
        num_out[j] = num, den_out[j] = den;
        if (maf[j] > MAF_UB) {
            t.above++;
            continue;
        }
        t.alleles += num;
        if (maf[j] < T1_MAF_LIMIT) t.alleles_T1 += num;
        if (maf[j] < T5_MAF_LIMIT) t.alleles_T5 += num;
    }
}

void apply_mac_bound(int MAC_LB, const Tally &t, SparseColumn *S)
{
    if (MAC_LB > t.alleles_T1) S[0].idx.clear(), S[0].val.clear();
    if (MAC_LB > t.alleles_T5) S[1].idx.clear(), S[1].val.clear();
}

void push(SparseColumn &col, int i, double s)
{
    if (s != 0.0) col.idx.push_back(i), col.val.push_back(s);
}

void additive(Carriers &c, SparseColumn *S, const double *maf, int maf_flag, const double *num, const double *den,
              double MAF_UB, BurdenScratch &w)
{
    const int K = c.K;
    w.wt.assign(static_cast<size_t>(3) * K, 0.0);
    for (int j = 0; j < K; j++) {
        const double impute = den[j] > 0 ? 2 * num[j] / den[j] : 0.0;
        for (long e = c.col[j]; e < c.col[j + 1]; e++)
            if (c.raw[e] < 0) c.coded[e] = impute;
        if (maf[j] > MAF_UB) continue;
        if (maf[j] < T1_MAF_LIMIT) w.wt[j] = 1;
        if (maf[j] < T5_MAF_LIMIT) w.wt[K + j] = 1;
        const double r = maf_flag == 1 ? (1 + num[j]) / (den[j] + 2) : maf[j];
        w.wt[2 * K + j] = 1 / std::sqrt(r * (1 - r));
    }
    for (int s = 0; s < 3; s++) carriers_weighted(c, &w.wt[static_cast<size_t>(s) * K], S[s].idx, S[s].val);
}

void dominant(const Carriers &c, SparseColumn *S, const double *maf, const double *q)
{
    for (size_t r = 0; r < c.subj.size(); r++) {
        for (int s = 0; s < 2; s++) {
            double score = 0, P = 1;  // P: probability that no missing genotype carries
            for (long e = c.row[r]; e < c.row[r + 1]; e++) {
                const int j = c.var[e];
                if (!(maf[j] < kLimits[s])) continue;
                const double x = c.raw[c.at[e]];
                if (x > 0.5)
                    score = 1.0;
                else if (x < -0.1)
                    P = P * (q[j] * q[j]);
            }
            if (std::fabs(score) < 0.1 && 1 - P > 0) score = 1 - P;
            push(S[s], c.subj[r], score);
        }
    }
}

void recessive(const Carriers &c, SparseColumn *S, const double *maf, const double *q, const std::string &gene,
               BurdenScratch &w)
{
    w.qm.resize(static_cast<size_t>(c.K));
    for (size_t r = 0; r < c.subj.size(); r++) {
        for (int s = 0; s < 2; s++) {
            double alleles = 0;
            int m = 0;
            for (long e = c.row[r]; e < c.row[r + 1]; e++) {
                const int j = c.var[e];
                if (!(maf[j] < kLimits[s])) continue;
                const double x = c.raw[c.at[e]];
                if (x > 0.5)
                    alleles += x;
                else if (x < -0.1)
                    w.qm[static_cast<size_t>(m++)] = q[j];
            }
            if (m == 0 || alleles >= 2) {
                push(S[s], c.subj[r], alleles >= 2 ? 1.0 : 0.0);
                continue;
            }
            try {
                push(S[s], c.subj[r], getS_REC_impute(alleles, m, w.qm.data()));
            } catch (kovra::Error &e) {
                // The imputation's message stays as it is; the line after it says where the
                // count came from.
                char where[512];
                std::snprintf(where, sizeof where,
                              "GENE %s: subject %d (line %d of the phenotype file) has %g counted alleles besides "
                              "missing genotypes; the recessive model needs whole genotypes.\n",
                              gene.c_str(), c.subj[r] + 1, c.subj[r] + 1, alleles);
                e.text += where;
                throw;
            }
        }
    }
}

// The genotypes as the dominant and recessive scores see them, for the tests after them.
void recode(int MODEL, Carriers &c, const double *q)
{
    for (int j = 0; j < c.K; j++) {
        for (long e = c.col[j]; e < c.col[j + 1]; e++) {
            const double x = c.raw[e];
            if (MODEL == MODEL_DOMINANT) {
                if (x > 0)
                    c.coded[e] = 1.0;
                else if (x < -0.1)
                    c.coded[e] = 1 - q[j] * q[j];
            } else if (x >= 0) {
                c.coded[e] = x >= 2 ? 1.0 : 0.0;
            } else if (x < -0.1) {
                c.coded[e] = (1 - q[j]) * (1 - q[j]);
            }
        }
    }
}

} // namespace

double carriers_mac(const Carriers &c, int MODEL, const double *maf, double thresh)
{
    double count = 0;
    for (size_t r = 0; r < c.subj.size(); r++) {
        const long first = c.row[r];
        auto entry = [&](long a) { return std::pair{c.var[first + a], c.raw[c.at[first + a]]}; };
        if (carries_burden(MODEL, maf, thresh, c.row[r + 1] - first, entry)) count++;
    }
    return count;
}

void CarrierLimits::build(const Carriers &c, int MODEL, const double *maf)
{
    keys.clear();
    for (size_t r = 0; r < c.subj.size(); r++) {
        const long first = c.row[r], n = c.row[r + 1] - first;
        auto entry = [&](long a) { return std::pair{c.var[first + a], c.raw[c.at[first + a]]}; };
        // A variant of unknown frequency counts under every limit (maf > limit is false).
        auto limit_of = [&](long a) {
            const double f = maf[c.var[first + a]];
            return std::isnan(f) ? -INFINITY : f;
        };
        double key = INFINITY;
        if (MODEL != MODEL_RECESSIVE) {
            for (long a = 0; a < n; a++)
                if (entry(a).second >= 1) key = std::min(key, limit_of(a));
        } else {
            // The set of counted entries changes only at the subject's own frequencies, and
            // the allele sum only grows with it: the first of them that carries is the key.
            if (carries_burden(MODEL, maf, -INFINITY, n, entry)) key = -INFINITY;
            for (long a = 0; a < n && key != -INFINITY; a++) {
                const double f = limit_of(a);
                if (f < key && carries_burden(MODEL, maf, f, n, entry)) key = f;
            }
        }
        if (key != INFINITY) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
}

double CarrierLimits::count(double thresh) const
{
    // Under a NaN limit no variant is left out.
    if (std::isnan(thresh)) return static_cast<double>(keys.size());
    return static_cast<double>(std::upper_bound(keys.begin(), keys.end(), thresh) - keys.begin());
}

int burden_step_carriers(int MODEL, Carriers &c, SparseColumn *S, double MAF_UB, int MAC_LB, const double *maf,
                         int maf_flag, double *q, int *mac_fix, BurdenScratch &w, const std::string &gene)
{
    const int F = MODEL == MODEL_ADDITIVE ? 3 : 2;
    for (int s = 0; s < F; s++) S[s].idx.clear(), S[s].val.clear();
    w.num.resize(static_cast<size_t>(c.K));
    w.den.resize(static_cast<size_t>(c.K));
    Tally t;
    count_variants(c, MAF_UB, maf, q, t, w.num.data(), w.den.data());
    int flag = t.above == c.K || MAC_LB > t.alleles ? 1 : 0;
    if (MODEL == MODEL_ADDITIVE) {
        if (!flag) additive(c, S, maf, maf_flag, w.num.data(), w.den.data(), MAF_UB, w);
    } else if (!flag) {
        if (MODEL == MODEL_DOMINANT)
            dominant(c, S, maf, q);
        else
            recessive(c, S, maf, q, gene, w);
        recode(MODEL, c, q);
    }
    if (!flag) apply_mac_bound(MAC_LB, t, S);
    // Carrier counts come from the raw genotypes; the casts truncate.
    mac_fix[0] = static_cast<int>(carriers_mac(c, MODEL, maf, T1_MAF_LIMIT));
    mac_fix[1] = static_cast<int>(carriers_mac(c, MODEL, maf, T5_MAF_LIMIT));
    if (MODEL == MODEL_ADDITIVE) mac_fix[2] = static_cast<int>(carriers_mac(c, MODEL, maf, 1.0));
    return flag;
}

int burden_score_tests_sparse(int N, int D, int N_FIX, int binary, const SparseColumn *S, const double *const *z,
                              const double *centerY, const double *v, double SigmaSQ, const double *const *Iz,
                              double *U, double *V, double *Z, double *wstat, double *pvalue, double *SZ)
{
    int not_computed = 0;
    for (int t = 0; t < N_FIX; t++) {
        const int n = static_cast<int>(S[t].idx.size());
        const int *idx = S[t].idx.data();
        const double *val = S[t].val.data();
        Z[t] = binary ? score_stat_sparse(n, idx, val, D, z, centerY, v, Iz, SZ, &U[t], &V[t])
                      : score_stat_quanTrait_sparse(n, idx, val, D, z, centerY, SigmaSQ, Iz, SZ, &U[t], &V[t]);
        if (constant_sparse(N, n, val)) Z[t] = std::nan("");
        wstat[t] = std::fabs(Z[t]);
        pvalue[t] = asymptotic_pvalue(Z[t]);
        if (pvalue[t] == PVALUE_NOT_COMPUTED) not_computed++;
    }
    return not_computed;
}
