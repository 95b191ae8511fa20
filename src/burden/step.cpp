/*
 * Runs the dense burden step of one gene: the routine for the model fills the scores and q, then
 * carriers are counted under each score's limit.
 */
#include "burden.h"

int burden_step(int MODEL, int N, int N_SNP, double **x, double **x0, double **S, double MAF_UB,
                int MAC_LB, const double *maf, int maf_flag, double *q, int *mac_fix)
{
    // Copied before the model routine receives x as writable, so the counts below still have the
    // raw values.
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N_SNP; j++) x0[i][j] = x[i][j];

    int flag = 0;
    if (MODEL == MODEL_DOMINANT)
        getS_CMC(N, N_SNP, x, S, MAF_UB, MAC_LB, maf, &flag, q);
    else if (MODEL == MODEL_RECESSIVE)
        getS_REC(N, N_SNP, x, S, MAF_UB, MAC_LB, maf, &flag, q);
    else
        getS(N, N_SNP, x, S, MAF_UB, MAC_LB, maf, &flag, maf_flag, q);

    // Carrier counts come from the raw genotypes; the casts truncate.
    mac_fix[0] = static_cast<int>(burdenMAC(MODEL, N, N_SNP, x0, maf, T1_MAF_LIMIT));
    mac_fix[1] = static_cast<int>(burdenMAC(MODEL, N, N_SNP, x0, maf, T5_MAF_LIMIT));
    if (MODEL == MODEL_ADDITIVE) mac_fix[2] = static_cast<int>(burdenMAC(MODEL, N, N_SNP, x0, maf, 1.0));
    return flag;
}
