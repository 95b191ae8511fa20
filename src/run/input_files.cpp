/*
 * Wraps the input readers so that a failed read ends the run. Each reader returns a status,
 * stop_on_fault prints its error and throws, and control comes back to the loader only on success.
 */
#include "input_files.h"

#include <cstdio>

#include "kill.h"

void stop_on_fault(const InputStatus &status)
{
    if (status.ok()) return;
    // Goes to stdout, where it follows the heading the loader has just printed.
    std::fputs(status.error.c_str(), stdout);
    kill_KOVRA();
}

void load_phenotype(const std::string &path, PhenoData &out)
{
    std::printf("\nPHENOTYPE..........");
    // A fault throws here, so "successful" and the trait line are printed only after a good read.
    stop_on_fault(read_phenotype(path, out));
    std::printf("successful\n");
    std::printf("Is the phenotype binary? %s\n", out.BINARY_Y ? "YES" : "NO");
}

void load_genotypes(GenoSource &source, GenoData &out)
{
    std::printf("\nGENOTYPE..........");
    stop_on_fault(source.summarize(out));
    std::printf("successful\n");
}

void load_genotype(const std::string &path, long N, GenoData &out, int threads)
{
    load_genotypes(*text_genotypes(path, N, threads), out);
}

void load_mapping(const std::string &path, GeneMap &out)
{
    std::printf("\nGENE-SNP MAPFILE..........");
    stop_on_fault(read_mapping(path, out));
    std::printf("successful\n");
}

void open_weight_file(const std::string &path, WeightIndex &index) { stop_on_fault(index_weight_file(path, index)); }

int read_gene_weights(WeightIndex &index, const std::string &geneID, const std::vector<std::string> &gene_snpID,
                      DMat &wt, long &missing)
{
    // Zero unless gene_weights sets it; multi_step skips a gene whose count is not positive.
    int n_weight = 0;
    stop_on_fault(gene_weights(index, geneID, gene_snpID, wt, missing, n_weight));
    return n_weight;
}
