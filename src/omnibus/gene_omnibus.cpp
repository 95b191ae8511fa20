#include "gene_omnibus.h"
#include "omnibus/cauchy.h"
#include "output/format.h"

// The equal-weight Cauchy combination of the n p-values that exist: a test without a p-value
// (PVALUE_NOT_COMPUTED or another mark outside [0, 1]) is left out, so MB and MAX count only
// where they run.
template <int n> static double combine_computed(const double (&p)[n])
{
    double w[n];
    for (int i = 0; i < n; i++) w[i] = pvalue_computed(p[i]) ? 1.0 : 0.0;
    return cauchy_combine(n, p, w);
}

bool omnibus_step(const RunConfig &, const TestData &, GeneData &, GeneWork &, GeneReport &, GeneResult &res)
{
    // T1, T5, MB, VT, SKAT, SKAT-O, ACAT-V and MAX.
    const double p[] = {res.pvalue[0],   res.pvalue[1],    res.pvalue[2],     res.pvalue_vt,
                        res.pvalue_skat, res.pvalue_skato, res.pvalue_acatv, res.pvalue_multi};
    res.pvalue_omni = combine_computed(p);
    return true;
}

void omnibus_resampled(GeneResult &res)
{
    // T1, T5, MB, VT, EREC, SKAT, SKAT-O and ACAT-V: the resampling p-values the gene got.
    const double p[] = {res.pvalue_perm[0], res.pvalue_perm[1],   res.pvalue_perm[2],    res.pvalue_perm_vt,
                        res.pvalue_opp,     res.pvalue_perm_skat, res.pvalue_perm_skato, res.pvalue_perm_acatv};
    res.pvalue_perm_omni = combine_computed(p);
}
