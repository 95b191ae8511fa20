/*
 * Draws each subject's covariates and noise, adds the covariate effects and the genetic score into
 * one liability, and writes either that value or a case flag obtained by ranking it. All subjects
 * are drawn before the first line is written, because case status depends on the whole sample. The
 * score array must already be complete on entry.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <vector>

#include "writers.h"

namespace {
constexpr int MAX_COVARIATES = 5;

struct Subject {
    double cov[MAX_COVARIATES];
    double liability;
};
} // namespace

// Draws all five covariates and the noise whatever cfg.covariates is, so the number of
// covariates written changes no other value.
static Subject draw_subject(SimRandom &rng)
{
    Subject s;
    s.cov[0] = static_cast<double>(rng.below(2));                           // sex
    // Adding 0.5 before floor rounds to whole years: a normal draw of 0.33 gives 53.3, then 53.
    s.cov[1] = std::clamp(std::floor(50.0 + 10.0 * rng.normal() + 0.5), 18.0, 90.0); // age
    for (int j = 2; j < MAX_COVARIATES; j++) s.cov[j] = rng.normal();
    s.liability = rng.normal();
    return s;
}

static double covariate_effect(const Subject &s, int covariates)
{
    // Subtracting the centres keeps the average effect near 0; age 60 adds 0.03 * (60 - 50) = 0.3.
    static const double centre[MAX_COVARIATES] = {0.5, 50.0, 0.0, 0.0, 0.0};
    static const double slope[MAX_COVARIATES] = {0.3, 0.03, 0.2, 0.2, 0.2};
    double e = 0.0;
    for (int j = 0; j < covariates; j++) e += slope[j] * (s.cov[j] - centre[j]);
    return e;
}

long write_phenotypes(const SimConfig &cfg, const double *score, SimRandom &rng, TextOut &out)
{
    const long N = cfg.N;
    std::vector<Subject> subject(N);
    for (long i = 0; i < N; i++) {
        subject[i] = draw_subject(rng);
        subject[i].liability += covariate_effect(subject[i], cfg.covariates) + score[i];
    }

    std::vector<uint8_t> is_case;
    long cases = 0;
    if (cfg.binary) {
        // With N = 10 and a share of 0.01, the rounded 0.1 is 0 and is raised to 1; N must be at
        // least 2 for the bounds to be in order.
        cases = std::clamp(std::lround(cfg.cases * N), 1L, N - 1);
        std::vector<long> order(N);
        std::iota(order.begin(), order.end(), 0L);
        // Ties go to the lower row, so the ranking is a total order.
        std::nth_element(order.begin(), order.begin() + cases, order.end(), [&](long a, long b) {
            double la = subject[a].liability, lb = subject[b].liability;
            return la != lb ? la > lb : a < b;
        });
        is_case.assign(N, 0);
        // nth_element leaves the highest liabilities in the first slots, in no particular order,
        // which is enough for setting flags.
        for (long k = 0; k < cases; k++) is_case[order[k]] = 1;
    }

    char line[256];
    for (long i = 0; i < N; i++) {
        int n = cfg.binary ? std::snprintf(line, sizeof line, "ID%ld\t%d", i + 1, is_case[i])
                           : std::snprintf(line, sizeof line, "ID%ld\t%.5f", i + 1, subject[i].liability);
        for (int j = 0; j < cfg.covariates; j++) {
            const char *fmt = j < 2 ? "\t%.0f" : "\t%.5f";
            n += std::snprintf(line + n, sizeof line - n, fmt, subject[i].cov[j]);
        }
        line[n++] = '\n';
        out.put({line, static_cast<size_t>(n)});
    }
    return cases;
}
