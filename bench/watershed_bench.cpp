// Watershed segmentation of a whole 8-bit A4 page at 300 dpi.
#include <benchmark/benchmark.h>

#include "BenchPages.h"

namespace {

void BM_Watershed(benchmark::State& state) {
  const auto page = bench::GrayPage();
  for (auto _ : state) {
    state.PauseTiming();
    auto d = page->Duplicate();
    state.ResumeTiming();
    d->Watershed();
    benchmark::DoNotOptimize(d->ScanLine(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * page->Width() * page->Height());
}
BENCHMARK(BM_Watershed)->Unit(benchmark::kMillisecond);

}  // namespace
