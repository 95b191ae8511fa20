// The single-variant test of a common variant: the score test of its coded column against the
// null model, with the saddlepoint p-value under -spa, and the loading pass's task that tests
// every common variant as the genotype file is read.
#pragma once

#include <vector>

#include "cli/config.h"
#include "input/geno_source.h"
#include "input/phenotype.h"
#include "nullmodel/model.h"
#include "output/com_output.h"

// Whether a common variant (by its frequency, missing rate and singular flag) is tested singly.
bool tested_singly(const RunConfig &cfg, double maf, double naRate, int singular);

// Score test of one coded common-variant column (N values) against the null model: U, V, Z
// and the asymptotic p-value (PVALUE_NOT_COMPUTED when Z is not finite, or the column is the same for every
// subject). SZ is a work vector of D doubles. With spa_work (spa_work_size doubles, binary trait) the
// p-value is the saddlepoint one; without it (nullptr) the normal one.
ComResult test_common_variant(const PhenoData &pheno, const NullModel &nm, const double *column, double *SZ,
                              double *spa_work = nullptr);

// The loading pass's task that scores the common variants against the fitted null model.
class CommonScores : public RowTask {
public:
    CommonScores(const RunConfig &cfg, const PhenoData &pheno, const NullModel &nm);
    void start(int streams) override;
    bool wants(double maf, double naRate, int singular) const override;
    void take(int stream, double *values, double maf) override;
    // The results of the tested variants in file order.
    std::vector<ComResult> results();

private:
    const RunConfig &cfg_;
    const PhenoData &pheno_;
    const NullModel &nm_;
    std::vector<std::vector<ComResult>> streams_;
    std::vector<std::vector<double>> work_, spa_work_;
};
