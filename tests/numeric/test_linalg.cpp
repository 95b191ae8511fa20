/*
 * Checks inversion, determinants and LU decomposition on small matrices worked by hand, singular
 * ones included. Each case builds a fresh matrix because invv overwrites its argument with the
 * inverse. A zero row makes invv throw, while ludcmp2 returns with d set to 0.
 */
#include <cmath>
#include <initializer_list>

#include <gtest/gtest.h>

#include "numeric/error.h"
#include "numeric/linalg.h"
#include "numeric/matrix.h"

// A 1-based n x n matrix filled row by row.
static DMat square(int n, std::initializer_list<double> vals)
{
    DMat m(1, n, 1, n);
    // vals must hold at least n * n values; the iterator is not checked against its end.
    auto it = vals.begin();
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) m[i][j] = *it++;
    return m;
}

TEST(Linalg, InverseOfRegularMatrices)
{
    DMat a = square(1, {2});
    invv(a, 1);
    EXPECT_DOUBLE_EQ(a[1][1], 0.5);

    DMat b = square(2, {4, 7, 2, 6});
    invv(b, 2);
    EXPECT_NEAR(b[1][1], 0.6, 1e-15);
    EXPECT_NEAR(b[1][2], -0.7, 1e-15);
    EXPECT_NEAR(b[2][1], -0.2, 1e-15);
    EXPECT_NEAR(b[2][2], 0.4, 1e-15);

    DMat c = square(3, {2, -1, 0, -1, 2, -1, 0, -1, 2});
    invv(c, 3);
    const double expect[3][3] = {{0.75, 0.5, 0.25}, {0.5, 1, 0.5}, {0.25, 0.5, 0.75}};
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++) EXPECT_NEAR(c[i][j], expect[i - 1][j - 1], 1e-15);
}

TEST(Linalg, SingularWithoutZeroRowGivesHugeEntries)
{
    DMat a = square(2, {1, 2, 2, 4});
    invv(a, 2);
    // Row 2 becomes the pivot row, leaving 2 - 0.5 * 4 = 0 as second pivot; 1e-40 replaces it, so
    // back-substitution gives 1e40 and then (0 - 4e40) / 2 = -2e40.
    EXPECT_DOUBLE_EQ(a[1][1], -2e40);
    EXPECT_DOUBLE_EQ(a[1][2], 1e40);
    EXPECT_DOUBLE_EQ(a[2][1], 1e40);
    EXPECT_DOUBLE_EQ(a[2][2], -5e39);
}

TEST(Linalg, ZeroRowStopsInverseWithReport)
{
    DMat a = square(2, {0, 0, 1, 2});
    try {
        invv(a, 2);
        FAIL() << "invv returned";
    } catch (const kovra::Error &e) {
        EXPECT_EQ(e.out, kovra::ErrorOut::error_stream);
        EXPECT_FALSE(e.stop_message);
        EXPECT_EQ(e.kind, kovra::ErrorKind::singular_matrix);
        EXPECT_EQ(e.text, "Numerical Recipes run-time error...\nSigmatrix in ludcmp\n...now exiting to system...\n");
    }
}

TEST(Linalg, Determinants)
{
    struct Case {
        std::initializer_list<double> m;
        double det;
    } cases[] = {
        {{1, 2, 3, 4}, -2.0},
        {{1, 2, 1, 2}, -1e-40}, // rows tie, later wins, swap flips sign, zero pivot 1e-40
        {{0, 0, 1, 2}, 0.0},
        {{2, 0, 0, 3}, 6.0},
    };
    for (const auto &c : cases) {
        DMat a = square(2, c.m);
        EXPECT_DOUBLE_EQ(Determinant(a, 2), c.det);
    }
}

TEST(Linalg, Ludcmp2LeavesZeroRowMatrixUntouched)
{
    DMat a = square(3, {1, 2, 3, 0, 0, 0, 4, 5, 6});
    IVec indx(1, 3);
    // An entry still at -7 afterwards was not written by the call.
    for (int i = 1; i <= 3; i++) indx[i] = -7;
    double d = 5;
    ludcmp2(a, 3, indx, &d);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(a[1][3], 3.0);
    EXPECT_EQ(a[3][1], 4.0);
    EXPECT_EQ(indx[2], -7);
}

TEST(Linalg, NaNOnlyRowCountsAsZeroRow)
{
    // Ordered comparisons with NaN are false, so it never becomes the row's largest magnitude,
    // which stays 0.
    DMat a = square(2, {NAN, 0, 1, 2});
    IVec indx(1, 2);
    double d;
    ludcmp2(a, 2, indx, &d);
    EXPECT_EQ(d, 0.0);
}
