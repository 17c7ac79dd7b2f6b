// Local binarisations on an 8-bit A4 page at 300 dpi.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"
#include "BenchPages.h"

using namespace newvcl32;
using namespace bench;

namespace {

// A gray page with uneven lighting (the case local thresholds are for):
// a background falling from 230 to 150 across the page, text-like strokes
// and a little grain.
std::unique_ptr<TDIB> UnevenPage(int32_t w, int32_t h) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf8bit, 300, 300);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t background = 230 - 80 * (x + y) / (w + h);
      int32_t v = background + (x * 13 + y * 7) % 9 - 4;
      if ((y / 14) % 3 == 0 && (x / 6) % 4 != 3 && (x + 2 * y) % 11 < 7) v = background / 3;  // strokes
      row[x] = uint8_t(v);
    }
  }
  return d;
}

// Each iteration binarises a fresh copy of the page.
template <class F>
void RunOnPage(benchmark::State& state, F binarise) {
  const auto page = UnevenPage(kA4W, kA4H);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = page->Duplicate();
    state.ResumeTiming();
    binarise(*copy);
    benchmark::DoNotOptimize(copy->Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kA4W) * kA4H);
}

void BM_DynamicThresholdAverageA4(benchmark::State& state) {
  // The page-edge finders' call.
  RunOnPage(state, [](TDIB& d) { d.DynamicThresholdAverage(5, 5, -1, -1, true, 0, 255, false); });
}
BENCHMARK(BM_DynamicThresholdAverageA4)->Unit(benchmark::kMillisecond);

void BM_DynamicThresholdAverageSharpenedA4(benchmark::State& state) {
  RunOnPage(state, [](TDIB& d) { d.DynamicThresholdAverage(15, 15, -1, -1, true, 0, 255, true); });
}
BENCHMARK(BM_DynamicThresholdAverageSharpenedA4)->Unit(benchmark::kMillisecond);

void BM_DynamicThresholdAverageNewA4(benchmark::State& state) {
  RunOnPage(state, [](TDIB& d) { d.DynamicThresholdAverageNew(15, 15, 215, -1, true, 0, 255, false); });
}
BENCHMARK(BM_DynamicThresholdAverageNewA4)->Unit(benchmark::kMillisecond);

void BM_AdaptiveThresholdA4(benchmark::State& state) {
  RunOnPage(state, [](TDIB& d) { d.AdaptiveThreshold(15, 15, -1, -1, true, 0, 255); });
}
BENCHMARK(BM_AdaptiveThresholdA4)->Unit(benchmark::kMillisecond);

// Args: window size (the cost should barely depend on it).
void BM_DynamicThresholdMinMaxA4(benchmark::State& state) {
  const auto size = int32_t(state.range(0));
  RunOnPage(state, [size](TDIB& d) { d.DynamicThresholdMinMax(size, size, -1, -1, true, 0, 255); });
}
BENCHMARK(BM_DynamicThresholdMinMaxA4)->Arg(15)->Arg(61)->Unit(benchmark::kMillisecond);

void BM_AdvancedThresholdStdDevA4(benchmark::State& state) {
  const auto size = int32_t(state.range(0));
  RunOnPage(state, [size](TDIB& d) { d.AdvancedThresholdStdDev(size, size, -1, -1, true, 0, 255); });
}
BENCHMARK(BM_AdvancedThresholdStdDevA4)->Arg(15)->Arg(61)->Unit(benchmark::kMillisecond);

void BM_AdvancedThresholdVarianceA4(benchmark::State& state) {
  RunOnPage(state, [](TDIB& d) { d.AdvancedThresholdVariance(15, 15, -1, -1, true, 0, 255); });
}
BENCHMARK(BM_AdvancedThresholdVarianceA4)->Unit(benchmark::kMillisecond);

}  // namespace
