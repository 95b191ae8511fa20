// The data summary that closes the loading stage.
#pragma once

#include <string>

// "\nDATA SUMMARY:" and the counts of genes (only when n_gene >= 0, i.e. the mapping file was
// read), variants, subjects and covariates (P - 1, P = columns of the design matrix); with a
// VCF or PLINK source (left_out >= 0) also the genotype samples that have no phenotype.
std::string format_data_summary(long n_gene, long n_snp, long n_subjects, long P, long left_out = -1);
