#include "gene_matrix.h"

// Gives v room for n values from 0, keeping a larger block of an earlier gene.
static void fit(DVec &v, long n)
{
    if (!v.get() || v.hi() < n - 1) v = DVec(0, n - 1);
}

void build_gene_matrix(const GenoData &geno, const GeneSelection &sel, int ext_thresh, long N,
                              GenoRows &reader, GeneData &gene)
{
    const long K = static_cast<long>(sel.rows.size());
    gene.N_SNP = K;
    gene.gene_snpID.resize(static_cast<size_t>(K));
    carriers_clear(gene.c, N);
    fit(gene.maf, K);
    fit(gene.q, K);
    gene.n_thresh = ext_thresh ? sel.n_thresh : 0;
    fit(gene.thresh, ext_thresh ? gene.n_thresh : K);
    gene.n_weight = 0;
    gene.wt.reset();

    long t = 0;
    for (long j = 0; j < K; j++) {
        const long r = sel.rows[j];
        gene.gene_snpID[j] = geno.snpID[r];
        reader.read_carriers(r, N, gene.c.idx, gene.c.raw);
        carriers_close_variant(gene.c);
        gene.maf[j] = sel.genek_index[r];
        if (ext_thresh && sel.thresh_index[r] == 1) gene.thresh[t++] = sel.genek_index[r];
    }
    // The sort keys of the subject view: one scratch for the thread that reads the genes,
    // however many genes wait for their tests.
    thread_local std::vector<uint64_t> keys;
    carriers_finish(gene.c, keys);
}
