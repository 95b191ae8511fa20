#include "burden.h"
#include "numeric/error.h"

double getS_REC_impute(double type, int n_miss, const double *q)
{
    if (type != 0 && type != 1) kill_KOVRA({"Only type=0 or 1 is acceptable\n", kovra::ErrorOut::console, false});
    double T = 1; // no missing genotype carries the allele
    for (int k = 0; k < n_miss; k++) T = T * (q[k] * q[k]);
    double result = 1 - T;
    if (type == 0) {
        // Take away exactly one allele, at variant k, leaving the subject a single carrier.
        for (int k = 0; k < n_miss; k++) {
            double one = 2 * (1 - q[k]) * q[k];
            for (int l = 0; l < n_miss; l++)
                if (l != k) one = one * (q[l] * q[l]);
            result -= one;
        }
    }
    return result;
}
