// Colour estimates and cleaning on a scanned page: an A4 page at 200 dpi of
// cream paper with sensor noise, lines of dark ink and faint show-through.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// The seed is fixed, so each call draws the same page and timings can be compared between runs.
std::unique_ptr<TDIB> ScannedPage(TPixelFormat format) {
  auto page = std::make_unique<TDIB>();
  page->New("A4", pf24bit, 200);
  const int32_t w = int32_t(page->Width()), h = int32_t(page->Height());
  uint32_t seed = 777;
  auto next = [&seed] { return (seed = seed * 134775813u + 1u) >> 16; };
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = page->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      int r = 246, g = 238, b = 206;
      // Ink covers 12 of every 48 rows, the first being 12 to 23, and 14 of every 21 columns, with
      // 100 pixels or more left free at the sides.
      const bool ink = (y / 12) % 4 == 1 && (x / 7) % 3 != 0 && x > 100 && x < w - 100;
      const bool show = !ink && (y / 40) % 5 == 2 && (x / 30) % 2 == 0;
      if (ink) r = g = b = 40;
      else if (show) r -= 18, g -= 17, b -= 15;
      // One offset from -3 to 3 is shared by the three channels. Values stay between 37 and 249,
      // so no channel spills into its neighbour when packed below.
      const int n = int(next() % 7) - 3;
      PixelRow<24>::Set(row, uint32_t(x), uint32_t(r + n) | uint32_t(g + n) << 8 | uint32_t(b + n) << 16);
    }
  }
  // Converted only after drawing, since the loop writes 24-bit pixels.
  if (format != pf24bit) page->SetPixelFormat(format);
  return page;
}

void BM_GetBackGroundColorPage(benchmark::State& state) {
  const auto page = ScannedPage(state.range(0) == 8 ? pf8bit : pf24bit);
  for (auto _ : state) benchmark::DoNotOptimize(page->GetBackGroundColor());
}
BENCHMARK(BM_GetBackGroundColorPage)->Arg(24)->Arg(8)->Unit(benchmark::kMillisecond);

void BM_RemoveBleedThroughPage(benchmark::State& state) {
  const auto source = ScannedPage(pf24bit);
  for (auto _ : state) {
    state.PauseTiming();
    // Each pass gets an untouched copy, made with the clock stopped; otherwise later passes would
    // time a page that is already cleaned.
    auto page = source->Duplicate();
    state.ResumeTiming();
    page->RemoveBleedThrough(40);
  }
}
BENCHMARK(BM_RemoveBleedThroughPage)->Unit(benchmark::kMillisecond);

void BM_RemoveGrayNoisePage(benchmark::State& state) {
  const auto source = ScannedPage(pf8bit);
  for (auto _ : state) {
    state.PauseTiming();
    auto page = source->Duplicate();
    state.ResumeTiming();
    benchmark::DoNotOptimize(page->RemoveGrayNoise(-1));
  }
}
BENCHMARK(BM_RemoveGrayNoisePage)->Unit(benchmark::kMillisecond);

}  // namespace
