#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "numeric/davies.h"
#include "numeric/gamma.h"
#include "numeric/matrix.h"
#include "numeric/mvn.h"
#include "vt/max_test.h"

static void BM_gammq(benchmark::State &state)
{
    double z = 0.0;
    for (auto _ : state) {
        z += 0.001;
        if (z > 8) z = 0.0;
        benchmark::DoNotOptimize(gammq(0.5, 0.5 * z * z));
    }
}
BENCHMARK(BM_gammq);

// One SKAT-style Davies call: 50 eigenvalues, one degree of freedom each, acc 1e-8, the
// statistic three standard deviations above the mean.
static void BM_qfc_50_eigenvalues(benchmark::State &state)
{
    const int r = 50, lim = 1000000000;
    std::vector<double> lb(r), nc(r, 0.0);
    std::vector<int> n(r, 1);
    double mean = 0.0, var = 0.0;
    for (int j = 0; j < r; j++) {
        lb[j] = 10.0 / (j + 1);
        mean += lb[j];
        var += 2.0 * lb[j] * lb[j];
    }
    const double sigma = 0.0, acc = 1e-8, c = mean + 3.0 * std::sqrt(var);
    double trace[7], res = 0.0;
    int ifault = 0;
    for (auto _ : state) {
        qfc(lb.data(), nc.data(), n.data(), &r, &sigma, &c, &lim, &acc, trace, &ifault, &res);
        benchmark::DoNotOptimize(res);
    }
    state.counters["p"] = 1.0 - res;
    state.counters["ifault"] = ifault;
    state.counters["terms"] = trace[1];
}
BENCHMARK(BM_qfc_50_eigenvalues)->Unit(benchmark::kMicrosecond);

// The box |X_i| <= 2.5 for n variables with correlation 0.5, at abseps 1e-4 and the budget
// of 5000 n^3 integrand calls that the maximum test starts with.
static void BM_mymvn_equicorrelated(benchmark::State &state)
{
    const int n = (int)state.range(0);
    DVec lower(0, n), upper(0, n), mu(0, n);
    IVec infin(0, n);
    DMat sigma(1, n, 1, n);
    for (int i = 1; i <= n; i++) {
        lower[i] = -2.5;
        upper[i] = 2.5;
        mu[i] = 0.0;
        infin[i] = 2;
        for (int j = 1; j <= n; j++) sigma[i][j] = i == j ? 1.0 : 0.5;
    }
    double value = 0.0, error = 0.0;
    int inform = 0;
    for (auto _ : state) {
        value = mymvn(5000 * n * n * n, 1e-4, n, lower, upper, infin, mu, sigma, &error, &inform);
        benchmark::DoNotOptimize(value);
    }
    state.counters["value"] = value;
    state.counters["error"] = error;
    state.counters["inform"] = inform;
}
BENCHMARK(BM_mymvn_equicorrelated)->Arg(5)->Arg(10)->Arg(19)->Unit(benchmark::kMillisecond);

// The maximum-test p-value at the accuracy of its stages: n statistics with correlation 0.95
// (0.7 for n = 19) and a maximum whose p-value is near 1e-3.
static void BM_mvn_pvalue(benchmark::State &state)
{
    const int n = (int)state.range(0);
    const double rho = n == 19 ? 0.7 : 0.95, t = n == 19 ? 3.954 : n == 10 ? 3.582 : 3.445;
    DMat sigma(1, n, 1, n);
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++) sigma[i][j] = i == j ? 1.0 : rho;
    double p = 0.0;
    int inform = 0;
    for (auto _ : state) {
        p = mvn_pvalue(n, t, sigma, &inform);
        benchmark::DoNotOptimize(p);
    }
    state.counters["p"] = p;
    state.counters["inform"] = inform;
}
BENCHMARK(BM_mvn_pvalue)->Arg(3)->Arg(10)->Arg(19)->Unit(benchmark::kMillisecond);
