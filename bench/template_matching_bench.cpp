// Template search on a cheque: a 1-bit cheque at 200 dpi (1700 x 760) with
// lines of glyph-like strokes, and a 48 x 32 template cut out of it, searched
// for over the whole cheque by pixel match, by correlation and by
// exclusive-or placement.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> Cheque() {
  auto page = std::make_unique<TDIB>();
  page->New(1700, 760, pf1bit, 200, 200);  // palette black, white
  const int32_t w = int32_t(page->Width()), h = int32_t(page->Height());
  for (int32_t y = 0; y < h; ++y) std::memset(page->ScanLine(y), 0xFF, page->BytesPerLine());
  uint32_t seed = 2718;
  // The fixed seed gives the same page on every run. The high 16 bits are used because the low
  // bits of such a generator repeat in short cycles.
  auto next = [&seed] { return (seed = seed * 134775813u + 1u) >> 16; };
  for (int32_t top = 60; top + 30 < h - 60; top += 70)
    for (int32_t left = 80; left + 22 < w - 80; left += 16 + int32_t(next() % 10))
      for (int s = 0, strokes = 2 + int(next() % 3); s < strokes; ++s) {
        const bool vertical = next() % 2;
        // The order of these draws shapes the page, and so the template cut from it. Strokes stay
        // inside the page: y0 is at most top + 15 and len at most 17, so from the last top, 620,
        // the lowest row is 651.
        const int32_t x0 = left + int32_t(next() % 10), y0 = top + int32_t(next() % 16), len = 6 + int32_t(next() % 12);
        for (int32_t i = 0; i < len; ++i)
          for (int32_t t = 0; t < 2; ++t)
            PixelRow<1>::Set(page->ScanLine(vertical ? y0 + i : y0 + t), uint32_t(vertical ? x0 + t : x0 + i), 0);
      }
  return page;
}

struct Scene {
  std::unique_ptr<TDIB> cheque = Cheque();
  // Must be declared after cheque, as members are initialised in that order. The corners are
  // inclusive: 951 - 904 + 1 = 48 across, 365 - 334 + 1 = 32 down.
  std::unique_ptr<TDIB> target = cheque->GetSubImage(Rect(904, 334, 951, 365), false);
  TRect all = Rect(0, 0, int32_t(cheque->Width()) - 1, int32_t(cheque->Height()) - 1);
};

// Built on the first call, ahead of the timed loop, then shared. The const covers the pointers,
// not the pages behind them, so benchmarks must leave both unchanged.
const Scene& TheScene() {
  static const Scene scene;
  return scene;
}

void BM_FindTargetByPixelMatch(benchmark::State& state) {
  const Scene& s = TheScene();
  double similarity = 0;
  for (auto _ : state) {
    TPoint p = s.cheque->FindTargetByPixelMatch(*s.target, s.all, int32_t(state.range(0)), similarity);
    benchmark::DoNotOptimize(p);
  }
  state.counters["similarity"] = similarity;
}
BENCHMARK(BM_FindTargetByPixelMatch)->Arg(80)->Arg(95)->Unit(benchmark::kMillisecond);

void BM_FindTargetByCorrelation(benchmark::State& state) {
  const Scene& s = TheScene();
  double similarity = 0;
  for (auto _ : state) {
    TPoint p = s.cheque->FindTargetByCorrelation(*s.target, s.all, int32_t(state.range(0)), similarity);
    benchmark::DoNotOptimize(p);
  }
  state.counters["similarity"] = similarity;
}
BENCHMARK(BM_FindTargetByCorrelation)->Arg(80)->Arg(95)->Unit(benchmark::kMillisecond);

void BM_FindOffsetXorPlacement(benchmark::State& state) {
  const Scene& s = TheScene();
  // A copy made once, outside the timing, keeps the shared template out of this search's reach.
  auto target = s.target->Duplicate();
  for (auto _ : state) {
    TPoint p = s.cheque->FindOffsetXor(*target, 0, 0);
    benchmark::DoNotOptimize(p);
  }
}
BENCHMARK(BM_FindOffsetXorPlacement)->Unit(benchmark::kMillisecond);

}  // namespace
