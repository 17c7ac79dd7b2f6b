// Edge and tone measures on an 8-bit gray page the size of a 300-dpi cheque.
//
//   BM_Sobel, BM_CalcFocus, BM_CalcContrastAndBrightnessOnChecks
#include <benchmark/benchmark.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// 2387 x 1093: a cheque of 7.96 x 3.64 inches at 300 dpi, light paper with
// dark strokes, so that the measures see a realistic mix of levels.
TDIB& ChequePage() {
  static TDIB page;
  if (page.Empty()) {
    page.New(2387, 1093, pf8bit, 300, 300);
    uint32_t seed = 12345;
    for (int y = 0; y < 1093; ++y) {
      uint8_t* row = page.ScanLine(y);
      for (int x = 0; x < 2387; ++x) {
        seed = seed * 134775813u + 1;
        const bool ink = (x / 7 + y / 11) % 9 == 0;
        row[x] = uint8_t((ink ? 40 : 215) + int(seed >> 28));
      }
    }
  }
  return page;
}

void BM_Sobel(benchmark::State& state) {
  TDIB& page = ChequePage();
  TDIB magnitude;
  magnitude.New(int32_t(page.Width()), int32_t(page.Height()), pf8bit, 300, 300);
  for (auto _ : state) {
    page.Sobel(&magnitude, nullptr, nullptr);
    benchmark::DoNotOptimize(magnitude.ScanLine(0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(page.Width()) * page.Height());
}
BENCHMARK(BM_Sobel)->Unit(benchmark::kMillisecond);

void BM_CalcFocus(benchmark::State& state) {
  TDIB& page = ChequePage();
  for (auto _ : state) benchmark::DoNotOptimize(page.CalcFocus());
  state.SetItemsProcessed(state.iterations() * int64_t(page.Width()) * page.Height());
}
BENCHMARK(BM_CalcFocus)->Unit(benchmark::kMillisecond);

void BM_CalcContrastAndBrightnessOnChecks(benchmark::State& state) {
  TDIB& page = ChequePage();
  double brightness = 0, contrast = 0;
  for (auto _ : state) {
    page.CalcContrastAndBrightnessOnChecks(brightness, contrast);
    benchmark::DoNotOptimize(brightness);
    benchmark::DoNotOptimize(contrast);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(page.Width()) * page.Height());
}
BENCHMARK(BM_CalcContrastAndBrightnessOnChecks)->Unit(benchmark::kMillisecond);

}  // namespace
