/*
 * Counts carriers from dense raw genotypes, x0[subject][variant]. A recessive subject needs at
 * least 2 alleles over the qualifying variants, so genotypes 1 and 1 count as a single 2 does; a
 * negative genotype passes neither cut-off.
 */
#include "burden.h"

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
