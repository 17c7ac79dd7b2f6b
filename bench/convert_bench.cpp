// Pixel-format conversion of a 300-dpi colour cheque (2387 x 1093 pixels):
// 24 -> 8 bits, as every cheque side takes before binarisation, and 8 -> 1.
#include <benchmark/benchmark.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

constexpr int kWidth = 2387, kHeight = 1093;

// A colour page with some variety, so no branch is always taken.
std::unique_ptr<TDIB> ColourCheque() {
  auto dib = std::make_unique<TDIB>();
  dib->New(kWidth, kHeight, pf24bit, 300, 300);
  for (int y = 0; y < kHeight; ++y) {
    uint8_t* row = dib->ScanLine(y);
    for (int x = 0; x < kWidth; ++x) {
      row[3 * x] = uint8_t(x * 7 + y);
      row[3 * x + 1] = uint8_t(x ^ y);
      row[3 * x + 2] = uint8_t(200 + (x + 3 * y) % 56);
    }
  }
  return dib;
}

void BM_TrueColorToGray8(benchmark::State& state) {
  auto source = ColourCheque();
  for (auto _ : state) {
    state.PauseTiming();
    auto dib = source->Duplicate();
    state.ResumeTiming();
    dib->SetPixelFormat(pf8bit);
    benchmark::DoNotOptimize(dib->Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_TrueColorToGray8)->Unit(benchmark::kMillisecond);

void BM_Gray8ToMono(benchmark::State& state) {
  auto source = ColourCheque();
  source->SetPixelFormat(pf8bit);
  for (auto _ : state) {
    state.PauseTiming();
    auto dib = source->Duplicate();
    state.ResumeTiming();
    dib->SetPixelFormat(pf1bit);
    benchmark::DoNotOptimize(dib->Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_Gray8ToMono)->Unit(benchmark::kMillisecond);

}  // namespace
