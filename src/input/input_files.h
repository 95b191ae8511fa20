// The readers as the run uses them: the progress lines around each. A reader's fault stops
// the run with the reader's message (kovra::Error).
#pragma once

#include <memory>
#include <string>

#include "input/gene_map.h"
#include "input/geno_source.h"
#include "input/genotype.h"
#include "input/phenotype.h"
#include "input/weight_file.h"

void load_phenotype(const std::string &path, PhenoData &out);
// Summarizes the genotype source under its progress line. With `progress` (see Progress:
// on a terminal or when forced) the bytes read of `path`, the file the pass reads, are
// shown while it runs.
void load_genotypes(GenoSource &source, GenoData &out, const std::string &path = "", bool progress = false);
void load_mapping(const std::string &path, GeneMap &out);
void open_weight_file(const std::string &path, WeightIndex &index);
// Returns n_weight (see gene_weights).
int read_gene_weights(WeightIndex &index, const std::string &geneID, const std::vector<std::string> &gene_snpID,
                      DMat &wt, long &missing);
