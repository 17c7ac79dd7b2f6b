// The two cheque measures on a two-level cheque side of 300 dpi.
//
//   BM_Check21, BM_CalcNoise
#include <benchmark/benchmark.h>

#include "iqa/ChequeMeasures.h"

using namespace newvcl32;

namespace {

// 2387 x 1093: a cheque of 7.96 x 3.64 inches at 300 dpi, cropped to the
// document, with a folded top-left corner, a tear in the bottom edge, rows of
// text-like strokes and scattered one- to three-pixel specks.
TDIB& ChequeSide() {
  static TDIB page;
  if (page.Empty()) {
    const int32_t w = 2387, h = 1093;
    page.New(w, h, pf1bit, 300, 300);
    const uint32_t white = uint32_t(page.GetWhiteValue()), black = uint32_t(page.GetBlackValue());
    page.FillRect(TRect{0, 0, w - 1, h - 1}, white);
    for (int32_t y = 0; y < 120; ++y)  // the fold: legs of 180 and 120 pixels
      for (int32_t x = 0; 2 * x + 3 * y < 360; ++x) page.SetPixelValue(x, y, int32_t(black));
    page.FillRect(TRect{1400, h - 45, 1460, h - 1}, black);
    for (int32_t line = 0; line < 8; ++line)
      for (int32_t x = 300; x < 2100; x += 23) page.FillRect(TRect{x, 200 + 100 * line, x + 3, 240 + 100 * line}, black);
    uint32_t seed = 12345;
    for (int32_t i = 0; i < 4000; ++i) {
      seed = seed * 134775813u + 1;
      const int32_t x = int32_t((seed >> 8) % uint32_t(w)), y = int32_t((seed >> 4) % uint32_t(h));
      const int32_t size = int32_t(seed >> 30);
      page.FillRect(TRect{x, y, x + size, y + size}, black);
    }
  }
  return page;
}

void BM_Check21(benchmark::State& state) {
  TDIB& page = ChequeSide();
  for (auto _ : state) {
    TBlobList top, right, bottom, left;
    TPoint tl, tr, br, bl;
    bool piggyBack = false;
    benchmark::DoNotOptimize(iqa::Check21(page, tl, tr, br, bl, top, right, bottom, left, piggyBack));
    benchmark::DoNotOptimize(tl);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(page.Width()) * page.Height());
}
BENCHMARK(BM_Check21)->Unit(benchmark::kMillisecond);

void BM_CalcNoise(benchmark::State& state) {
  TDIB& page = ChequeSide();
  for (auto _ : state) benchmark::DoNotOptimize(iqa::CalcNoise(page, 3, 3));
  state.SetItemsProcessed(state.iterations() * int64_t(page.Width()) * page.Height());
}
BENCHMARK(BM_CalcNoise)->Unit(benchmark::kMillisecond);

}  // namespace
