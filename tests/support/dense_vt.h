// The VT kernels written over whole N x K genotype matrices: the subjects' nonzero entries,
// carrier counts, thresholds, burden scores and statistics. The carrier kernels of the
// program are checked against these, bit for bit.
#pragma once

#include <cstddef>
#include <vector>

struct SubjectEntries {
    std::vector<int> subject;     // subjects with at least one nonzero entry, ascending
    std::vector<size_t> start;    // entries of subject[s]: start[s] .. start[s + 1] - 1
    std::vector<int> variant;     // the variant of each entry, ascending within a subject
    std::vector<double> value;    // its genotype (missing -1)
};

// Collects the nonzero entries of x0 (N x N_SNP).
void collect_entries(int N, int N_SNP, const double *const *x0, SubjectEntries &e);

// The burden carrier count over the variants with maf <= t (carries_burden).
double entries_mac(const SubjectEntries &e, int MODEL, const double *maf, double t);

// Thresholds of one gene. MODEL: 1 additive, 2 dominant, 3 recessive. x0 (n x N_SNP) the raw
// genotypes (missing -1), maf (N_SNP). Out: *n_thresh and thresh[0..*n_thresh-1] (room for
// N_SNP values), in gene order, at most 20, each the unrounded MAF of a variant.
void getThresh(int MODEL, int n, int N_SNP, const double *const *x0, const double *maf, int MAC_LB,
               int *n_thresh, double *thresh);

// Burden score of every subject for every threshold: S_var[j][i] (N_UNIQ x N), built from the
// variants with maf <= thresh[j]; missing genotypes (x0 < -0.1) are imputed from q (one minus
// the in-sample allele frequency). MODEL: 1 additive (allele count), 2 dominant (carrier, or
// the chance of carrying), 3 recessive (two or more alleles, or the chance of it; throws
// kovra::Error through getS_REC_impute on a non-integer count next to missing genotypes).
void vt_burden_scores(int MODEL, int N, int N_SNP, const double *const *x0, int N_UNIQ, const double *thresh,
                      const double *maf, const double *q, double **S_var);

// VT statistics against the logistic null model. Fills S_var (the burden scores, N_UNIQ x N),
// mac_thresh (integer part of the burden carrier count per threshold), U, cov (N_UNIQ x
// N_UNIQ), null_thresh, and *N_WT the informative count, as score_columns gives them.
void VT_binary_fixThresh(int MODEL, int N, int p, int N_SNP, const double *const *x0, const double *const *z,
                         const double *centerY, const double *v, const double *const *Iz, int N_UNIQ,
                         const double *thresh, const double *maf, const double *q, int MAC_LB, int *mac_thresh,
                         double **S_var, double *U, double **cov, int *N_WT, int *null_thresh);

// As VT_binary_fixThresh against the linear null model (centerY, SigmaSQ, Iz).
void VT_quan_fixThresh(int MODEL, int N, int p, int N_SNP, const double *const *x0, const double *const *z,
                       const double *centerY, double SigmaSQ, const double *const *Iz, int N_UNIQ,
                       const double *thresh, const double *maf, const double *q, int MAC_LB, int *mac_thresh,
                       double **S_var, double *U, double **cov, int *N_WT, int *null_thresh);
