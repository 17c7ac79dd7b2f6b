// Tracked, activity-gated and iterated local thresholds on an A4 gray page.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

constexpr int32_t kA4W = 2480, kA4H = 3508;  // A4 at 300 dpi

// A gray page: a smooth background with dark strokes, like a scanned document.
std::unique_ptr<TDIB> GrayPage() {
  auto d = std::make_unique<TDIB>();
  d->New(kA4W, kA4H, pf8bit, 300, 300);
  for (int32_t y = 0; y < kA4H; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int32_t x = 0; x < kA4W; ++x) {
      int32_t v = 200 + (x * 7 + y * 3) % 40;
      if ((y / 12) % 4 == 0 && (x / 5) % 3 != 2) v = 30 + (x + y) % 50;
      row[x] = uint8_t(v);
    }
  }
  return d;
}

void BackTrack(TDIB& d) { d.BackTrackThresholdAverage(15, 15, -1, -1, 0.5, true, 0, 255); }
void BackAndFore(TDIB& d) { d.BackAndForeTrackThreshold(7, 7, -1, true, 0, 255); }
void ATPTracked(TDIB& d) { d.ATPTracked(7, 7, -2, -1, true, 0, 255); }
void FBC(TDIB& d) { d.ThresholdFBC(15, 15, true, 0, 255); }

// Each iteration binarises a fresh copy of the page to 1 bit.
template <void (*Binarise)(TDIB&)>
void BM_Tracked(benchmark::State& state) {
  const auto page = GrayPage();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = page->Duplicate();
    state.ResumeTiming();
    Binarise(*copy);
    benchmark::DoNotOptimize(copy->Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kA4W) * kA4H);
}
BENCHMARK(BM_Tracked<BackTrack>)->Name("BM_BackTrackThresholdAverageA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tracked<BackAndFore>)->Name("BM_BackAndForeTrackThresholdA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tracked<ATPTracked>)->Name("BM_ATPTrackedA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tracked<FBC>)->Name("BM_ThresholdFBCA4")->Unit(benchmark::kMillisecond);

}  // namespace
