// Genetic coding and imputation of one common variant.
#include "single.h"

void code_common_variant(double *g, long N, double m, GeneticModel model)
{
    switch (model) {
    case MODEL_ADDITIVE:
        for (long i = 0; i < N; i++)
            if (g[i] < 0.0) g[i] = 2.0 * m;
        break;
    case MODEL_DOMINANT:
        for (long i = 0; i < N; i++) {
            if (g[i] > 0.0) g[i] = 1.0;
            if (g[i] == -1.0) g[i] = 1.0 - (1.0 - m) * (1.0 - m);
        }
        break;
    case MODEL_RECESSIVE:
        for (long i = 0; i < N; i++) {
            // The else-if chain keeps a value just lowered to 1 from matching the next test and
            // falling to 0.
            if (g[i] > 1.0)
                g[i] = 1.0;
            else if (g[i] == 1.0)
                g[i] = 0.0;
            else if (g[i] == -1.0)
                g[i] = m * m;
        }
        break;
    }
}
