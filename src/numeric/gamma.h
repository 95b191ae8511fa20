// Regularized incomplete gamma function; gammq(0.5, Z*Z/2) is the two-sided normal p-value of Z.
#pragma once

// Q(a, x) = 1 - P(a, x). Invalid arguments (x < 0 or a <= 0) end the run.
double gammq(double a, double x);
// *gamser = P(a, x) by its power series, *gln = ln Gamma(a).
void gser(double *gamser, double a, double x, double *gln);
// *gammcf = Q(a, x) by its continued fraction (modified Lentz), *gln = ln Gamma(a).
void gcf(double *gammcf, double a, double x, double *gln);
// ln Gamma(xx) for xx > 0 (Lanczos, gamma = 5, six terms).
double gammln(double xx);
