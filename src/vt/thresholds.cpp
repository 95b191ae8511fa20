/*
 * Ranks candidate frequency thresholds, thins them out and supplies the carrier counts by which
 * they are chosen. shrinkVT works on the candidates in ascending order, rounds them with sigDigit
 * until few enough differ, and marks one survivor per rounded value. The overloads without a work
 * argument create their own scratch on each call.
 */
#include "thresholds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "burden/burden.h"


// Ranks start at 1 and ties get distinct ranks in input order: {0.2, 0.1, 0.2} gives 2, 1, 3.
void stable_ranks(int arrayLen, const double *Array, double *rank, std::vector<std::pair<double, int>> &order)
{
    // Sorting (value, index) pairs orders equal values by their index, as a stable sort of the
    // indices would, without the stable sort's temporary buffer.
    order.resize(static_cast<size_t>(arrayLen));
    for (int i = 0; i < arrayLen; i++) order[static_cast<size_t>(i)] = {Array[i], i};
    std::sort(order.begin(), order.end(), [](const std::pair<double, int> &a, const std::pair<double, int> &b) {
        return a.first < b.first || (!(b.first < a.first) && a.second < b.second);
    });
    for (int r = 0; r < arrayLen; r++) rank[order[static_cast<size_t>(r)].second] = r + 1;
}

void stable_ranks(int arrayLen, const double *Array, double *rank)
{
    std::vector<std::pair<double, int>> order;
    stable_ranks(arrayLen, Array, rank, order);
}

// Rounds values below 1 to DIG significant digits through their decimal text. With DIG = 3,
// 0.01236 has its first nonzero decimal at index 3, so size is 4, the 7 characters 0.01236 are
// kept, tens is 10^4, and 123.6 rounds to 124, giving 0.0124.
void sigDigit(int M, double *v, int DIG)
{
    for (int i = 0; i < M; i++) {
        char text[64];
        std::snprintf(text, sizeof text, "%.10f", v[i]);
        const char *point = std::strchr(text, '.');
        if (!point) continue;
        int size = 0;
        for (const char *c = point + 1; *c; c++)
            if (*c != '0') {
                size = static_cast<int>(c - text) + 1;
                break;
            }
        if (size == 0) continue;  // below 1e-10: no digit to round at
        const std::string kept(text, std::min(std::strlen(text), static_cast<size_t>(size + DIG)));
        const double truncated = std::strtod(kept.c_str(), nullptr);
        const double tens = std::pow(10.0, size + DIG - 3);
        v[i] = std::floor(tens * truncated + 0.5) / tens;
    }
}

static int count_distinct(const std::vector<double> &sorted)
{
    int n = sorted.empty() ? 0 : 1;
    for (size_t i = 1; i < sorted.size(); i++)
        if (sorted[i] != sorted[i - 1]) n++;
    return n;
}

void shrinkVT(int N_UNIQ, const double *thresh, const double *rank, int *N_UNIQ2, int *index_vt,
              std::vector<double> &maf_sig, std::vector<int> &keep)
{
    maf_sig.resize(static_cast<size_t>(N_UNIQ));
    keep.assign(static_cast<size_t>(N_UNIQ), 1);
    // rank must be a permutation of 0 .. N_UNIQ - 1 that sorts thresh ascending; the comparisons
    // of neighbours below rely on that order.
    for (int i = 0; i < N_UNIQ; i++) maf_sig[static_cast<size_t>(rank[i])] = thresh[i];

    int distinct = 0;
    for (int dig = 3; dig >= 1; dig--) {
        // Each pass rounds the already rounded values again, one digit coarser, and only as far as
        // needed.
        sigDigit(N_UNIQ, maf_sig.data(), dig);
        distinct = count_distinct(maf_sig);
        if (distinct <= MAX_THRESH) break;
    }
    if (distinct > MAX_THRESH) {
        // Drop the candidates of the smallest distinct rounded values, keeping 20 values.
        int drop = distinct - MAX_THRESH, seen = 0;
        // With 23 distinct values and a limit of 20, drop is 3: seen reaches 4 at the fourth value
        // and the loop stops there.
        for (int i = 0; i < N_UNIQ; i++) {
            if (i == 0 || maf_sig[i] != maf_sig[i - 1]) seen++;
            if (seen > drop) break;
            keep[i] = 0;
        }
    }
    // Of each group with the same rounded value only the largest candidate survives.
    for (int i = 0; i + 1 < N_UNIQ; i++)
        if (maf_sig[i] == maf_sig[i + 1]) keep[i] = 0;

    int n = 0;
    for (int i = 0; i < N_UNIQ; i++) {
        // keep follows the sorted order; rank leads back to the caller's order.
        index_vt[i] = keep[static_cast<size_t>(rank[i])];
        n += index_vt[i];
    }
    *N_UNIQ2 = n;
}

void shrinkVT(int N_UNIQ, const double *thresh, const double *rank, int *N_UNIQ2, int *index_vt)
{
    std::vector<double> maf_sig;
    std::vector<int> keep;
    shrinkVT(N_UNIQ, thresh, rank, N_UNIQ2, index_vt, maf_sig, keep);
}

void getThresh_carriers(int MODEL, const Carriers &c, const double *maf, int MAC_LB, int *n_thresh, double *thresh)
{
    ThreshWork w;
    getThresh_carriers(MODEL, c, maf, MAC_LB, n_thresh, thresh, w);
}

void getThresh_carriers(int MODEL, const Carriers &c, const double *maf, int MAC_LB, int *n_thresh, double *thresh,
                        ThreshWork &w)
{
    // The limits must be built from these carriers before count(t) can answer for a threshold.
    w.limits.build(c, MODEL, maf);
    thresholds_from(c.K, maf, MAC_LB, [&](double t) { return w.limits.count(t); }, n_thresh, thresh, w);
}
