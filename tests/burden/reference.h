// Burden scores written out from their definitions, for checking the program against: a
// genotype matrix with NaN for a missing genotype in, scores and carrier counts out.
#pragma once

#include <vector>

using Genotypes = std::vector<std::vector<double>>; // [subject][variant], NaN = missing

struct ReferenceBurden {
    bool untestable = false;
    std::vector<std::vector<double>> S; // [test][subject]: T1, T5 and (additive) MB
    std::vector<int> mac;               // carriers behind each test
};

// model: 1 additive, 2 dominant, 3 recessive. maf_from_sample: the MB weight smooths the
// in-sample frequency instead of using maf.
ReferenceBurden reference_burden(int model, const Genotypes &g, const std::vector<double> &maf,
                                 bool maf_from_sample, double MAF_UB, int MAC_LB);
