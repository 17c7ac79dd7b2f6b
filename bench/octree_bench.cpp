// Octree colour quantisation of a colour cheque at 300 dpi (2387 x 1093,
// 24 bits), and the distinct-colour count of the same page.
//
//   BM_TrueColorToPalette256/Colors, BM_CountUniqueColors
#include <benchmark/benchmark.h>

#include <random>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// A pale tinted background with a smooth gradient and scanner noise, a
// coloured band, blue handwriting-like strokes and black print: many
// thousands of distinct colours, most of them near the background.
const TDIB& ColourCheque() {
  static TDIB* page = [] {
    auto* dib = new TDIB();
    const int32_t w = 2387, h = 1093;
    dib->New(w, h, pf24bit, 300, 300);
    std::mt19937 rng(7);
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = dib->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        const int32_t n = int32_t(rng() % 7) - 3;
        row[3 * x] = uint8_t(215 + 20 * x / w + n);      // blue
        row[3 * x + 1] = uint8_t(230 + 10 * y / h + n);  // green
        row[3 * x + 2] = uint8_t(235 + n);               // red
      }
    }
    for (int32_t y = 80; y < 180; ++y) {  // a printed band in a darker tint
      uint8_t* row = dib->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        row[3 * x] = uint8_t(150 + (x % 50));
        row[3 * x + 1] = uint8_t(170 + (y % 20));
        row[3 * x + 2] = 120;
      }
    }
    for (int i = 0; i < 30000; ++i) {  // strokes: blue ink and black print
      const int32_t x = int32_t(rng() % uint32_t(w - 6)), y = int32_t(rng() % uint32_t(h - 6));
      const bool ink = i % 3 == 0;
      for (int32_t j = 0; j < 2; ++j)
        for (int32_t k = 0; k < 5; ++k) {
          uint8_t* p = dib->ScanLine(y + j) + 3 * (x + k);
          const uint8_t v = uint8_t(rng() % 40);
          p[0] = ink ? uint8_t(140 + v) : v;
          p[1] = ink ? uint8_t(30 + v) : v;
          p[2] = ink ? uint8_t(20 + v) : v;
        }
    }
    return dib;
  }();
  return *page;
}

void BM_TrueColorToPalette256(benchmark::State& state) {
  const int32_t colors = int32_t(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto work = ColourCheque().Duplicate();
    state.ResumeTiming();
    work->TrueColorToPalette256(colors);
    benchmark::DoNotOptimize(work->Bits());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ColourCheque().Width() * ColourCheque().Height());
}
BENCHMARK(BM_TrueColorToPalette256)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_CountUniqueColors(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ColourCheque().CountUniqueColors());
  state.SetItemsProcessed(int64_t(state.iterations()) * ColourCheque().Width() * ColourCheque().Height());
}
BENCHMARK(BM_CountUniqueColors)->Unit(benchmark::kMillisecond);

}  // namespace
