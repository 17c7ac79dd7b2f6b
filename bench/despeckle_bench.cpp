// Speck removal on a scanned-looking page: a 1-bit A4 page at 300 dpi with
// lines of glyph-like strokes and 20000 random specks of 1 to 5 pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "DIBUnit.h"
#include "BenchPages.h"
#include "platform/Random.h"

using namespace newvcl32;
using namespace bench;

namespace {

std::unique_ptr<TDIB> SpeckledPage() {
  auto page = StrokePage(4242, 150);
  vcl::RandSeed = 777;
  page->AddSpeckle(20000, 2, false);
  return page;
}

// Runs Op on a fresh copy of the page each iteration; the copy is not timed.
template <class Op>
void OnCopies(benchmark::State& state, Op op) {
  static const auto page = SpeckledPage();
  int64_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto work = page->Duplicate();
    state.ResumeTiming();
    result = op(*work);
    benchmark::DoNotOptimize(result);
  }
  state.counters["result"] = double(result);
}

void BM_DespeckleA4(benchmark::State& state) {
  OnCopies(state, [](TDIB& d) { return d.Despeckle(0, 0); });
}
BENCHMARK(BM_DespeckleA4)->Unit(benchmark::kMillisecond);

void BM_AutoDespeckleA4(benchmark::State& state) {
  OnCopies(state, [](TDIB& d) { return d.AutoDespeckle(); });
}
BENCHMARK(BM_AutoDespeckleA4)->Unit(benchmark::kMillisecond);

void BM_DespeckleSmartA4(benchmark::State& state) {
  OnCopies(state, [](TDIB& d) { return d.DespeckleSmart(0, 0, true); });
}
BENCHMARK(BM_DespeckleSmartA4)->Unit(benchmark::kMillisecond);

void BM_RemoveSaltAndPepperA4(benchmark::State& state) {
  OnCopies(state, [](TDIB& d) { return d.RemoveSaltAndPepper(1); });
}
BENCHMARK(BM_RemoveSaltAndPepperA4)->Unit(benchmark::kMillisecond);

}  // namespace
