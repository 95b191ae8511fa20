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

// Additive burden scores.
// In:     x[0..N-1][0..N_SNP-1] genotypes (-1 = missing); maf[0..N_SNP-1]; maf_flag = 1 when
//         maf is the in-sample frequency (the MB weight then uses a smoothed frequency).
// In/out: x: missing entries become twice the variant's in-sample frequency.
// Out:    q[j] = 1 - in-sample frequency of variant j; S[0..2][0..N-1] = T1, T5, MB scores;
//         *flag = 1 when no variant qualifies (then S is left unchanged). *flag is never
//         cleared here. A T1 or T5 row whose variants carry fewer than MAC_LB alleles is 0.
void getS(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB, const double *maf,
          int *flag, int maf_flag, double *q);

// Dominant burden scores: S[0], S[1] = T1, T5 carrier indicators, and for a subject with
// missing genotypes and no observed carrier, the probability of carrying. Arguments as getS.
// x is recoded afterwards: observed > 0 -> 1, missing -> 1 - q^2.
void getS_CMC(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB,
              const double *maf, int *flag, double *q);

// Recessive burden scores: S[0], S[1] = T1, T5 indicators of two or more counted alleles,
// imputed for subjects with missing genotypes by getS_REC_impute. Arguments as getS.
// x is recoded afterwards: observed >= 2 -> 1, observed < 2 -> 0, missing -> (1 - q)^2.
// Throws getS_REC_impute's error on an observed allele count other than 0 or 1.
void getS_REC(int N, int N_SNP, double **x, double **S, double MAF_UB, int MAC_LB,
              const double *maf, int *flag, double *q);

// Probability that a subject with `type` observed alleles (exactly 0 or 1) and n_miss missing
// genotypes with major-allele frequencies q[0..n_miss-1] carries two or more alleles.
// Any other type throws kovra::Error("Only type=0 or 1 is acceptable"), ending the run with
// status 1 and no stop message.
double getS_REC_impute(double type, int n_miss, const double *q);

// Number of subjects carrying the burden over the variants with maf[j] <= thresh, from the
// raw genotypes x0 (missing never counts). MODEL 1 or 2: some genotype >= 1; MODEL 3: the
// genotypes above 0.1 sum to at least 2.
double burdenMAC(int MODEL, int n, int N_SNP, double **x0, const double *maf, double thresh);

// The burden step of one gene: copies x into x0, builds the scores of the model (N_FIX rows
// of S) with q, and the carrier counts mac_fix[0..N_FIX-1] (T1 and T5 at the fixed limits,
// MB over every variant). Returns 1 when the gene cannot be tested, else 0.
// x0 is N x N_SNP, allocated by the caller; x is recoded for the model.
int burden_step(int MODEL, int N, int N_SNP, double **x, double **x0, double **S, double MAF_UB,
                int MAC_LB, const double *maf, int maf_flag, double *q, int *mac_fix);

// Score tests of the burden scores: for t = 0 .. N_FIX-1 in order, the score statistic of
// S[t] against the null model, binary (centerY, v, Iz) or quantitative (centerY, SigmaSQ, Iz).
// In:  S[0..N_FIX-1][0..N-1]; y (N, not used); z (N x D); the null-model quantities.
// Out: U, V, Z (signed), wstat = |Z| and pvalue, N_FIX each; pvalue[t] is PVALUE_NOT_COMPUTED when Z is not
//      finite (a score with zero variance). A score that is the same for every subject gets
//      Z = NaN and pvalue PVALUE_NOT_COMPUTED.
// Scratch: SZ, N_FIX x D. Returns the number of tests whose p-value was not computed.
int burden_score_tests(int N, int D, int N_FIX, int binary, const double *y, double **S,
                       const double *const *z, const double *centerY, const double *v,
                       double SigmaSQ, const double *const *Iz, double *U, double *V, double *Z,
                       double *wstat, double *pvalue, double **SZ);

// ---- carrier_step.cpp: the same step on the carrier form of a gene.

// Work arrays of burden_step_carriers, kept from gene to gene.
struct BurdenScratch {
    std::vector<double> num, den, wt, qm;
};

// burdenMAC over the raw genotypes of the carrier form.
double carriers_mac(const Carriers &c, int MODEL, const double *maf, double thresh);

// carriers_mac under many limits of one gene (VT's thresholds): each subject's smallest limit
// at which it carries the burden, sorted once, so that a count is one binary search rather
// than a walk over every carrier.
struct CarrierLimits {
    std::vector<double> keys;
    void build(const Carriers &c, int MODEL, const double *maf);
    double count(double thresh) const;  // carriers_mac(c, MODEL, maf, thresh)
};

// burden_step on the carrier form: the scores S[0 .. N_FIX-1] as their nonzero entries in
// subject order, c.coded the genotypes as the step recodes x (missing ones filled), q and
// mac_fix as burden_step gives them. Returns 1 when the gene cannot be tested, else 0. A
// recessive count that cannot be imputed stops the run with getS_REC_impute's message and a
// line naming `gene` and the subject.
int burden_step_carriers(int MODEL, Carriers &c, SparseColumn *S, double MAF_UB, int MAC_LB, const double *maf,
                         int maf_flag, double *q, int *mac_fix, BurdenScratch &w, const std::string &gene);

// burden_score_tests of scores held as nonzero entries; SZ: D values of scratch.
int burden_score_tests_sparse(int N, int D, int N_FIX, int binary, const SparseColumn *S, const double *const *z,
                              const double *centerY, const double *v, double SigmaSQ, const double *const *Iz,
                              double *U, double *V, double *Z, double *wstat, double *pvalue, double *SZ);
