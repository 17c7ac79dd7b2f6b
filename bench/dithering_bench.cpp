// Dithering of an A4 page scanned at 300 dpi in 8-bit gray.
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

// Each iteration dithers a fresh copy of the page to 1 bit.
template <void (TDIB::*Dither)(bool, uint8_t, uint8_t)>
void BM_Dither(benchmark::State& state) {
  const auto page = GrayPage();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = page->Duplicate();
    state.ResumeTiming();
    ((*copy).*Dither)(true, 0, 255);
    benchmark::DoNotOptimize(copy->Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kA4W) * kA4H);
}
BENCHMARK(BM_Dither<&TDIB::DitherErrorDiffusion>)->Name("BM_DitherErrorDiffusionA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither<&TDIB::DitherBayer>)->Name("BM_DitherBayerA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither<&TDIB::DitherErrorDiffusion2>)->Name("BM_DitherErrorDiffusion2A4")->Unit(benchmark::kMillisecond);

}  // namespace
