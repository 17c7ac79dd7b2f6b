// Speck removal on a scanned-looking page: a 1-bit A4 page at 300 dpi with
// lines of glyph-like strokes and 20000 random specks of 1 to 5 pixels.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "DIBUnit.h"
#include "platform/Random.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> SpeckledPage() {
  auto page = std::make_unique<TDIB>();
  page->New("A4", pf1bit, 300);  // palette black, white
  const int32_t w = int32_t(page->Width()), h = int32_t(page->Height());
  for (int32_t y = 0; y < h; ++y) std::memset(page->ScanLine(y), 0xFF, page->BytesPerLine());
  uint32_t seed = 4242;
  auto next = [&seed] { return (seed = seed * 134775813u + 1u) >> 16; };
  for (int32_t top = 150; top + 30 < h - 150; top += 55)
    for (int32_t left = 150; left + 22 < w - 150; left += 20 + int32_t(next() % 12))
      for (int s = 0, strokes = 2 + int(next() % 3); s < strokes; ++s) {
        const bool vertical = next() % 2;
        const int32_t x0 = left + int32_t(next() % 14), y0 = top + int32_t(next() % 20), len = 8 + int32_t(next() % 14);
        for (int32_t i = 0; i < len; ++i)
          for (int32_t t = 0; t < 3; ++t)
            PixelRow<1>::Set(page->ScanLine(vertical ? y0 + i : y0 + t), uint32_t(vertical ? x0 + t : x0 + i), 0);
      }
  vcl::RandSeed = 777;
  page->AddSpeckle(20000, 2, false);
  return page;
}

// Runs Op on a fresh copy of the page each iteration; the copy is not timed.
template <class Op>
void OnCopies(benchmark::State& state, Op op) {
  static const auto page = SpeckledPage();
  int64_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto work = page->Duplicate();
    state.ResumeTiming();
    result = op(*work);
    benchmark::DoNotOptimize(result);
  }
  state.counters["result"] = double(result);
}

void BM_DespeckleA4(benchmark::State& state) {
  OnCopies(state, [](TDIB& d) { return d.Despeckle(0, 0); });
}
BENCHMARK(BM_DespeckleA4)->Unit(benchmark::kMillisecond);

void BM_AutoDespeckleA4(benchmark::State& state) {
  OnCopies(state, [](TDIB& d) { return d.AutoDespeckle(); });
}
BENCHMARK(BM_AutoDespeckleA4)->Unit(benchmark::kMillisecond);

void BM_DespeckleSmartA4(benchmark::State& state) {
  OnCopies(state, [](TDIB& d) { return d.DespeckleSmart(0, 0, true); });
}
BENCHMARK(BM_DespeckleSmartA4)->Unit(benchmark::kMillisecond);

void BM_RemoveSaltAndPepperA4(benchmark::State& state) {
  OnCopies(state, [](TDIB& d) { return d.RemoveSaltAndPepper(1); });
}
BENCHMARK(BM_RemoveSaltAndPepperA4)->Unit(benchmark::kMillisecond);

}  // namespace
