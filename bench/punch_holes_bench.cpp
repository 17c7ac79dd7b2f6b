// Punch-hole removal on a filed page: a 1-bit A4 page at 300 dpi with lines
// of glyph-like strokes and the two 6 mm holes of a two-ring binder (80 mm
// apart) along the left edge, searched in a half-inch strip for diameters of
// 0.2 to 0.3 inch.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;
using namespace bench;

namespace {

std::unique_ptr<TDIB> FiledPage() {
  auto page = StrokePage(99, 120);
  const int32_t h = int32_t(page->Height());
  // 6 mm = 71 pixels; the centres 945 pixels (80 mm) apart about mid-page.
  const int32_t r = 35, cx = 70;
  for (int32_t cy : {h / 2 - 472, h / 2 + 473})
    for (int32_t y = cy - r; y <= cy + r; ++y)
      for (int32_t x = cx - r; x <= cx + r; ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) PixelRow<1>::Set(page->ScanLine(y), uint32_t(x), 0);
  return page;
}

void BM_RemovePunchHolesA4(benchmark::State& state) {
  static const auto page = FiledPage();
  int64_t result = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto work = page->Duplicate();
    state.ResumeTiming();
    result = work->RemovePunchHoles(1, 1, 0.5, 0.2, 0.3, 20);
    benchmark::DoNotOptimize(result);
  }
  state.counters["result"] = double(result);
}
BENCHMARK(BM_RemovePunchHolesA4)->Unit(benchmark::kMillisecond);

}  // namespace
