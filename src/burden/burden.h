// Burden scores of one gene (T1, T5, MB), the variant filters behind them, and their carrier
// counts. Plain arrays in, caller-allocated outputs; nothing here prints or exits, except the
// recessive imputation, which throws kovra::Error on an observed allele count that is not 0 or 1.
#pragma once

#include <string>
#include <vector>

#include "carrier/carriers.h"
#include "numeric/error.h"
#include "nullmodel/genetic_model.h"
#include "nullmodel/score_set.h"

// The fixed MAF limits of the T1 and T5 scores; they do not follow MAF_UB.
constexpr double T1_MAF_LIMIT = 0.01;
constexpr double T5_MAF_LIMIT = 0.05;

// Probability that a subject with `type` observed alleles (exactly 0 or 1) and n_miss missing
// genotypes with major-allele frequencies q[0..n_miss-1] carries two or more alleles.
// Any other type throws kovra::Error("Only type=0 or 1 is acceptable"), ending the run with
// status 1 and no stop message.
double getS_REC_impute(double type, int n_miss, const double *q);

// Work arrays of burden_step_carriers, kept from gene to gene.
struct BurdenScratch {
    std::vector<double> num, den, wt, qm;
};

// Number of subjects carrying the burden over the variants with maf[j] <= thresh, from the
// raw genotypes of the carrier form (missing never counts). MODEL 1 or 2: some genotype >= 1;
// MODEL 3: the genotypes above 0.1 sum to at least 2.
double carriers_mac(const Carriers &c, int MODEL, const double *maf, double thresh);

// carriers_mac under many limits of one gene (VT's thresholds): each subject's smallest limit
// at which it carries the burden, sorted once, so that a count is one binary search rather
// than a walk over every carrier.
struct CarrierLimits {
    std::vector<double> keys;
    void build(const Carriers &c, int MODEL, const double *maf);
    double count(double thresh) const;  // carriers_mac(c, MODEL, maf, thresh)
};

// The burden step of one gene on its carrier form: the scores of the model (N_FIX of them:
// T1, T5 and, additive, MB) S[0 .. N_FIX-1] as their nonzero entries in subject order, with
// the variant filters and MAC_LB bound above; c.coded the genotypes recoded for the model
// (missing ones filled); q[j] = 1 - in-sample frequency of variant j; and the carrier counts
// mac_fix[0 .. N_FIX-1] (T1 and T5 at the fixed limits, MB over every variant, truncated). Returns 1 when the gene cannot be tested, else 0. A
// recessive count that cannot be imputed stops the run with getS_REC_impute's message and a
// line naming `gene` and the subject.
int burden_step_carriers(int MODEL, Carriers &c, SparseColumn *S, double MAF_UB, int MAC_LB, const double *maf,
                         int maf_flag, double *q, int *mac_fix, BurdenScratch &w, const std::string &gene);

// Score tests of the burden scores S[0 .. N_FIX-1] (held as nonzero entries): for each in
// order, the score statistic against the null model, binary (centerY, v, Iz) or quantitative
// (centerY, SigmaSQ, Iz). Out: U, V, Z (signed), wstat = |Z| and pvalue, N_FIX each; pvalue[t]
// is PVALUE_NOT_COMPUTED when Z is not finite, and a score that is the same for every subject
// gets Z = NaN. SZ: D values of scratch. Returns the number of tests not computed.
int burden_score_tests_sparse(int N, int D, int N_FIX, int binary, const SparseColumn *S, const double *const *z,
                              const double *centerY, const double *v, double SigmaSQ, const double *const *Iz,
                              double *U, double *V, double *Z, double *wstat, double *pvalue, double *SZ);
