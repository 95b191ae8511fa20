/*
 * Checks that vectors and matrices honour index ranges with negative, zero or positive lower
 * bounds, and that matrix rows lie back to back in memory.
 */
#include <gtest/gtest.h>

#include "numeric/matrix.h"

TEST(Matrix, VectorsAddressTheirOwnRange)
{
    DVec a(1, 5), b(0, 4);
    for (long i = 1; i <= 5; i++) a[i] = double(i);
    for (long i = 0; i <= 4; i++) b[i] = double(i);
    EXPECT_EQ(a[5], 5.0);
    EXPECT_EQ(b[0], 0.0);
    IVec c(-2, 2);
    c[-2] = 7;
    c[2] = 9;
    EXPECT_EQ(c[-2] + c[2], 16);
}

TEST(Matrix, RowsAreOneContiguousBlock)
{
    DMat m(0, 2, 1, 3);
    EXPECT_EQ(&m[0][3] + 1, &m[1][1]);
    EXPECT_EQ(&m[1][3] + 1, &m[2][1]);
    for (long i = 0; i <= 2; i++)
        for (long j = 1; j <= 3; j++) m[i][j] = double(10 * i + j);
    EXPECT_EQ(m[2][3], 23.0);
    // With three columns, m[2][3] lies 2 * 3 + 2 = 8 elements past m[0][1].
    EXPECT_EQ(*(&m[0][1] + 8), 23.0);
}

TEST(Matrix, RawRoutinesReleaseWithLowerBounds)
{
    double **m = dmatrix(3, 4, 5, 6);
    m[3][5] = 1.0;
    m[4][6] = 2.0;
    EXPECT_EQ(&m[3][6] + 1, &m[4][5]);
    // The release is given the same bounds as the allocation.
    free_dmatrix(m, 3, 4, 5, 6);
    double *v = dvector(10, 12);
    v[12] = 3.0;
    free_dvector(v, 10, 12);
    int *iv = ivector(1, 1);
    iv[1] = 1;
    free_ivector(iv, 1, 1);
}
