// Mean and standard deviation (divisor the count) used to standardize the trait.
#include "nullmodel.h"

#include <cmath>

double mean(const double *x, long nl, long nh)
{
    double s = 0.0;
    for (long i = nl; i <= nh; i++) s += x[i];
    return s / static_cast<double>(nh - nl + 1);
}

double sd(const double *x, long nl, long nh, double mean_x)
{
    double s = 0.0;
    for (long i = nl; i <= nh; i++) s += (x[i] - mean_x) * (x[i] - mean_x);
    double r = std::sqrt(s / static_cast<double>(nh - nl + 1));
    // The floor keeps the standardization of a constant trait from dividing by zero.
    return r < 1e-10 ? 1e-10 : r;
}
