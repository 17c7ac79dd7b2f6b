// Polynomial smoothing of a whole 8-bit A4 page at 300 dpi: a five-sample
// quadratic fit along rows and columns.
#include <benchmark/benchmark.h>

#include "BenchPages.h"

namespace {

void BM_PolyFilter5x5Quadratic(benchmark::State& state) {
  const auto page = bench::GrayPage();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = page->Duplicate();
    state.ResumeTiming();
    copy->PolyFilter(5, 5, 2);
    benchmark::DoNotOptimize(copy->ScanLine(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * bench::kA4W * bench::kA4H);
}
BENCHMARK(BM_PolyFilter5x5Quadratic)->Unit(benchmark::kMillisecond);

}  // namespace
