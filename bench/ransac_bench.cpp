// RANSAC line fitting as the cheque measure runs it on a folded corner: a
// few hundred edge points, every point once the first of a pair.
#include <benchmark/benchmark.h>

#include <random>

#include "support/RansacLine.h"

using namespace newvcl32;

namespace {

// Points of a staircase edge (one step every 57 lines) with a fifth of them
// thrown off it, so that the search does not stop at its first trial.
void AddEdge(TLineFitting& fit, int32_t n) {
  std::mt19937 rng(7);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = 100 + i / 57;
    fit.AddPoint(rng() % 5 == 0 ? x + int32_t(rng() % 40) + 2 : x, i);
  }
}

void BM_RansacEvery(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  for (auto _ : state) {
    TRansacLineFitting fit;
    fit.SelectionMethod = rsm_Every;
    AddEdge(fit, n);
    fit.Execute();
    benchmark::DoNotOptimize(fit.BestLine);
  }
}
BENCHMARK(BM_RansacEvery)->Arg(200)->Arg(1000);

}  // namespace
