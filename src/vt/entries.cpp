/*
 * Lays the nonzero genotypes of a matrix out as one run of entries per subject, and counts burden
 * carriers by walking those runs.
 */
#include "entries.h"

#include <utility>

#include "burden/carrier_rule.h"

void collect_entries(int N, int N_SNP, const double *const *x0, SubjectEntries &e)
{
    e.subject.clear();
    e.start.assign(1, 0);
    e.variant.clear();
    e.value.clear();
    for (int i = 0; i < N; i++) {
        const size_t before = e.variant.size();
        for (int k = 0; k < N_SNP; k++) {
            if (x0[i][k] == 0.0) continue;
            e.variant.push_back(k);
            e.value.push_back(x0[i][k]);
        }
        if (e.variant.size() == before) continue;
        e.subject.push_back(i);
        // start holds one element more than subject, so start[s + 1] also ends the last run: rows
        // {0, 2}, {0, 0}, {1, -1} give subject {0, 2} and start {0, 1, 3}.
        e.start.push_back(e.variant.size());
    }
}

double entries_mac(const SubjectEntries &e, int MODEL, const double *maf, double t)
{
    double count = 0;
    for (size_t s = 0; s < e.subject.size(); s++) {
        const size_t first = e.start[s];
        auto entry = [&](long a) { return std::pair{e.variant[first + a], e.value[first + a]}; };
        if (carries_burden(MODEL, maf, t, static_cast<long>(e.start[s + 1] - first), entry)) count++;
    }
    return count;
}
