// Tracked, activity-gated and iterated local thresholds on an A4 gray page.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"
#include "BenchPages.h"

using namespace newvcl32;
using namespace bench;

namespace {

// These wrappers fix the arguments, giving each method the void(TDIB&) shape that BM_Tracked takes
// as its template argument.
void BackTrack(TDIB& d) { d.BackTrackThresholdAverage(15, 15, -1, -1, 0.5, true, 0, 255); }
void BackAndFore(TDIB& d) { d.BackAndForeTrackThreshold(7, 7, -1, true, 0, 255); }
void ATPTracked(TDIB& d) { d.ATPTracked(7, 7, -2, -1, true, 0, 255); }
void FBC(TDIB& d) { d.ThresholdFBC(15, 15, true, 0, 255); }

// Each iteration binarises a fresh copy of the page to 1 bit.
template <void (*Binarise)(TDIB&)>
void BM_Tracked(benchmark::State& state) {
  const auto page = GrayPage();
  for (auto _ : state) {
    // The clock stops here so that duplicating the page is not counted; the copy is needed because
    // Binarise changes its argument in place.
    state.PauseTiming();
    auto copy = page->Duplicate();
    state.ResumeTiming();
    Binarise(*copy);
    benchmark::DoNotOptimize(copy->Bits());
  }
  // Items are pixels, so the reported rate is pixels per second; the product is carried in 64 bits
  // since iterations times page area soon outgrows 32.
  state.SetItemsProcessed(state.iterations() * int64_t(kA4W) * kA4H);
}
BENCHMARK(BM_Tracked<BackTrack>)->Name("BM_BackTrackThresholdAverageA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tracked<BackAndFore>)->Name("BM_BackAndForeTrackThresholdA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tracked<ATPTracked>)->Name("BM_ATPTrackedA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tracked<FBC>)->Name("BM_ThresholdFBCA4")->Unit(benchmark::kMillisecond);

}  // namespace
