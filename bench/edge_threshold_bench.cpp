// Edge-driven binarisation and its activity image on an A4 gray page.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"
#include "BenchPages.h"

using namespace newvcl32;
using namespace bench;

namespace {

// A smooth background with dark text-like strokes and a little grain.
std::unique_ptr<TDIB> EdgePage(int32_t w, int32_t h) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf8bit, 300, 300);
  uint32_t seed = 777;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      seed = seed * 134775813u + 1u;
      int32_t v = 190 + (x / 40 + y / 60) % 30 + int32_t(seed >> 29);
      if ((y / 14) % 4 == 1 && (x / 6) % 4 != 3 && (x + y) % 11 < 7) v = 35 + int32_t(seed >> 28);
      row[x] = uint8_t(v);
    }
  }
  return d;
}

void BM_ActivityA4(benchmark::State& state) {
  const auto page = EdgePage(kA4W, kA4H);
  for (auto _ : state) benchmark::DoNotOptimize(page->Activity());
  state.SetItemsProcessed(state.iterations() * int64_t(kA4W) * kA4H);
}
BENCHMARK(BM_ActivityA4)->Unit(benchmark::kMillisecond);

// Arg: SpotSizeLimit (0 skips the spot reset). Each iteration binarises a fresh copy.
void BM_EdgeThresholdA4(benchmark::State& state) {
  const auto page = EdgePage(kA4W, kA4H);
  for (auto _ : state) {
    state.PauseTiming();
    auto work = page->Duplicate();
    state.ResumeTiming();
    work->EdgeThreshold(15, 15, -1, int32_t(state.range(0)), true, 0, 255);
    benchmark::DoNotOptimize(work->Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kA4W) * kA4H);
}
BENCHMARK(BM_EdgeThresholdA4)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
