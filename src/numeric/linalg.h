// Dense LU decomposition, inverse and determinant of small square matrices, 1-based.
#pragma once

// Crout LU with implicit partial pivoting (Numerical Recipes, ludcmp). Overwrites a[1..n][1..n]
// with L (unit diagonal not stored) and U; indx[j] is the row swapped into position j.
// A zero pivot becomes 1e-40; a row of zeros ends the run ("Sigmatrix in ludcmp", an error
// of kind singular_matrix).
void ludcmp(double **a, int n, int *indx);

// As ludcmp, and *d = +1 or -1 by the parity of the row swaps. A row of zeros sets *d = 0
// and returns with a and indx untouched.
void ludcmp2(double **a, int n, int *indx, double *d);

// Replaces fma[1..nn][1..nn] by its inverse (through ludcmp, so a zero row ends the run).
void invv(double **fma, int nn);

// Determinant of a[1..n][1..n]; a is left holding its LU decomposition.
double Determinant(double **a, int n);
