// Input-file text for tests that write seeded data sets: numbers at full precision, phenotype
// lines, genotype lines with "NA" for a missing (NaN) genotype, and the in-sample MAF.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "input/phenotype.h"

inline std::string num(double x)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// One line per subject: "id<i>", the trait, the covariates.
inline std::string phenotype_text(const PhenoData &t)
{
    std::string text;
    for (long i = 0; i < t.NROW; i++) {
        text += "id" + std::to_string(i) + "\t" + num(t.y[i]);
        for (long c = 1; c < t.NCOL; c++) text += "\t" + num(t.z[i][c]);
        text += "\n";
    }
    return text;
}

inline std::string genotype_line(const std::string &name, const std::vector<double> &g)
{
    std::string line = name;
    for (double x : g) line += "\t" + (std::isnan(x) ? std::string("NA") : num(x));
    return line + "\n";
}

// Frequency of the counted allele over the called genotypes.
inline double sample_maf(const std::vector<double> &g)
{
    double sum = 0, n = 0;
    for (double x : g)
        if (!std::isnan(x)) sum += x, n++;
    return sum / (2 * n);
}
