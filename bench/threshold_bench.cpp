// Gray histograms and the engine's binarisations on page-sized gray images.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"
#include "BenchPages.h"

using namespace newvcl32;
using namespace bench;

namespace {

void BM_CalcHistoA4(benchmark::State& state) {
  auto page = GrayPage(kA4W, kA4H);
  for (auto _ : state) benchmark::DoNotOptimize(page->CalcHisto(0, 0, 0, 0, gcWeighed));
  // Items are pixels, so the report gives pixels per second; the iteration count is read after the
  // loop, when it is final.
  state.SetItemsProcessed(state.iterations() * int64_t(kA4W) * kA4H);
}
BENCHMARK(BM_CalcHistoA4)->Unit(benchmark::kMillisecond);

// The quality engine's three binarisations of an 8-bit gray side.
void AccurateThreshold(TDIB& d) {
  // The histogram is taken from the gray page before the error spreading runs, and the one T it
  // yields serves both the spreading and the final cut.
  const THistoValues h = d.CalcHisto(0, 0, 0, 0, gcWeighed);
  const auto T = uint8_t(LeastSquaresThreshold(h));
  d.SpreadThresholdError(T, 5, 5, true, true);
  d.Threshold(T, true, 0, 255);
}
void QuickThreshold(TDIB& d) { d.AutoThreshold(tmOtsuSafe, 0, 255, true, 0, 255); }
void StandardThreshold(TDIB& d) {
  // A quarter of the height: a 1700 x 800 side gives t = 200, and the call gets 1700 / 200 = 8 and
  // 800 / 200 = 4, remainders dropped.
  const auto t = int32_t(Round(Extended(d.Height()) / 4));
  d.MultiThreshold(tmOtsuSafe, int32_t(d.Width()) / t, int32_t(d.Height()) / t, 10.0, 0, 255, true, 0, 255);
}

// Args: width, height. Each iteration binarises a fresh copy.
template <void (*Binarise)(TDIB&)>
void BM_Binarise(benchmark::State& state) {
  const auto page = GrayPage(int32_t(state.range(0)), int32_t(state.range(1)));
  for (auto _ : state) {
    state.PauseTiming();
    // Binarising works in place, so a used copy cannot serve again. It is freed at the end of each
    // pass, inside the timing.
    auto copy = page->Duplicate();
    state.ResumeTiming();
    Binarise(*copy);
    benchmark::DoNotOptimize(copy->Bits());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
}
BENCHMARK(BM_Binarise<AccurateThreshold>)->Name("BM_AccurateThreshold")->Args({1700, 800})->Args({kA4W, kA4H})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binarise<QuickThreshold>)->Name("BM_QuickThreshold")->Args({1700, 800})->Args({kA4W, kA4H})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binarise<StandardThreshold>)->Name("BM_StandardThreshold")->Args({1700, 800})->Args({kA4W, kA4H})->Unit(benchmark::kMillisecond);

}  // namespace
