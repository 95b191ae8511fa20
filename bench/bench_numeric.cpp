#include <benchmark/benchmark.h>

#include "numeric/gamma.h"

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
