// Flat fielding of an 8-bit A4 page at 300 dpi: against a white reference
// estimated from the page itself (ink removal, millimetre mean, 3 x 3
// median, then the byte-wise division), and against a given reference with
// the automatic normaliser (one colour read per pixel before the division).
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

const TDIB& Page() {
  static const std::unique_ptr<TDIB> page = bench::GrayPage();
  return *page;
}

const TDIB& White() {
  static const std::unique_ptr<TDIB> white = [] {
    auto w = bench::GrayPage();
    w->MeanFilter(12, 12);
    return w;
  }();
  return *white;
}

template <class F>
void Run(benchmark::State& state, F correct) {
  for (auto _ : state) {
    state.PauseTiming();
    auto work = Page().Duplicate();
    state.ResumeTiming();
    correct(*work);
    benchmark::DoNotOptimize(work->ScanLine(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Page().Width() * Page().Height());
}

void BM_FlatFieldingEstimated(benchmark::State& state) {
  Run(state, [](TDIB& d) { d.FlatFielding(nullptr, nullptr, 255); });
}
BENCHMARK(BM_FlatFieldingEstimated)->Unit(benchmark::kMillisecond);

void BM_FlatFieldingGivenAutomatic(benchmark::State& state) {
  const TDIB& white = White();
  Run(state, [&](TDIB& d) { d.FlatFielding(&white, nullptr, -1); });
}
BENCHMARK(BM_FlatFieldingGivenAutomatic)->Unit(benchmark::kMillisecond);

}  // namespace
