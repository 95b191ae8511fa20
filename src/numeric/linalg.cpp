#include "linalg.h"

#include <cmath>
#include <vector>

#include "error.h"
#include "matrix.h"

static constexpr double TINY = 1e-40;

// Room for n values of scratch: on the stack up to LOCAL values (a design of a few dozen
// columns, the covariates and principal components of any analysis), on the heap beyond, so
// that a decomposition repeated per column or per Newton step allocates nothing.
template <class T, size_t LOCAL> class Scratch {
public:
    explicit Scratch(size_t n) : p_(local_)
    {
        if (n > LOCAL) heap_.resize(n), p_ = heap_.data();
    }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    T &operator[](long i) { return p_[i]; }
    operator T *() { return p_; }

private:
    T local_[LOCAL];
    std::vector<T> heap_;
    T *p_;
};

// Up to this many columns the scratch of one decomposition lives on the stack.
static constexpr size_t LOCAL_N = 40;

// Shared body of ludcmp and ludcmp2; returns false (a untouched) when a row is all zero.
static bool crout(double **a, int n, int *indx, double *d)
{
    Scratch<double, LOCAL_N + 1> vv(static_cast<size_t>(n) + 1);
    *d = 1.0;
    for (int i = 1; i <= n; i++) {
        double big = 0.0;
        for (int j = 1; j <= n; j++) {
            double t = std::fabs(a[i][j]);
            if (t > big) big = t;
        }
        if (big == 0.0) return false;
        vv[i] = 1.0 / big;
    }
    for (int j = 1; j <= n; j++) {
        for (int i = 1; i < j; i++) {
            double sum = a[i][j];
            for (int k = 1; k < i; k++) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0.0;
        int imax = j;
        for (int i = j; i <= n; i++) {
            double sum = a[i][j];
            for (int k = 1; k < j; k++) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            double dum = vv[i] * std::fabs(sum);
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 1; k <= n; k++) {
                double dum = a[imax][k];
                a[imax][k] = a[j][k];
                a[j][k] = dum;
            }
            *d = -(*d);
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        if (a[j][j] == 0.0) a[j][j] = TINY;
        if (j != n) {
            double dum = 1.0 / a[j][j];
            for (int i = j + 1; i <= n; i++) a[i][j] *= dum;
        }
    }
    return true;
}

void ludcmp(double **a, int n, int *indx)
{
    double d;
    if (!crout(a, n, indx, &d)) nrerror("Sigmatrix in ludcmp", kovra::ErrorKind::singular_matrix);
}

void ludcmp2(double **a, int n, int *indx, double *d)
{
    if (!crout(a, n, indx, d)) *d = 0.0;
}

// Forward and back substitution on an LU decomposition; b is overwritten by the solution.
static void lubksb(double **a, int n, const int *indx, double *b)
{
    int ii = 0;
    for (int i = 1; i <= n; i++) {
        int ip = indx[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (ii)
            for (int j = ii; j <= i - 1; j++) sum -= a[i][j] * b[j];
        else if (sum != 0.0)
            ii = i;
        b[i] = sum;
    }
    for (int i = n; i >= 1; i--) {
        double sum = b[i];
        for (int j = i + 1; j <= n; j++) sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

void invv(double **fma, int nn)
{
    const size_t n1 = static_cast<size_t>(nn) + 1;
    Scratch<int, LOCAL_N + 1> indx(n1);
    Scratch<double, LOCAL_N + 1> col(n1);
    // The inverse, column j at [(j - 1) nn .. j nn), until the LU factors are no longer read.
    Scratch<double, LOCAL_N * LOCAL_N> ipi(static_cast<size_t>(nn) * static_cast<size_t>(nn));
    ludcmp(fma, nn, indx);
    for (int j = 1; j <= nn; j++) {
        for (int i = 1; i <= nn; i++) col[i] = 0.0;
        col[j] = 1.0;
        lubksb(fma, nn, indx, col);
        for (int i = 1; i <= nn; i++) ipi[static_cast<long>(j - 1) * nn + (i - 1)] = col[i];
    }
    for (int i = 1; i <= nn; i++)
        for (int j = 1; j <= nn; j++) fma[i][j] = ipi[static_cast<long>(j - 1) * nn + (i - 1)];
}

double Determinant(double **a, int n)
{
    Scratch<int, LOCAL_N + 1> index(static_cast<size_t>(n) + 1);
    double d;
    ludcmp2(a, n, index, &d);
    for (int j = 1; j <= n; j++) d *= a[j][j];
    return d;
}
