// A gene's carriers from dense genotype columns, the way the tests build a gene by hand; the
// readers append each variant's carriers straight from the file.
#pragma once

#include "carrier/carriers.h"

// Appends a variant from its N dense values, first[0], first[stride], ...: every value that is
// not 0 (missing -1 included) is a carrier.
inline void carriers_add_dense(Carriers &c, const double *first, long stride)
{
    for (long i = 0; i < c.N; i++) {
        const double x = first[i * stride];
        if (x == 0.0) continue;
        c.idx.push_back(static_cast<int>(i));
        c.raw.push_back(x);
    }
    carriers_close_variant(c);
}
