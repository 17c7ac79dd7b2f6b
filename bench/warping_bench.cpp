// Geometric re-mapping of a whole 8-bit A4 page at 300 dpi, and the page-edge
// finders on a page reduced to an eighth (the size the photo conversion
// works at).
#include <benchmark/benchmark.h>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

const TDIB& Page() {
  static auto page = bench::GrayPage();
  return *page;
}

void BM_AffineRotate(benchmark::State& state) {
  const auto mode = TInterpolation(state.range(0));
  const double a = 0.02, c = std::cos(a), s = std::sin(a);
  for (auto _ : state) benchmark::DoNotOptimize(Page().Affine(30, c, -s, -20, s, c, mode, 255));
  state.SetItemsProcessed(int64_t(state.iterations()) * Page().Width() * Page().Height());
}
BENCHMARK(BM_AffineRotate)->Arg(int(TInterpolation::ipNearest))->Arg(int(TInterpolation::ipBilinear))
    ->Arg(int(TInterpolation::ipCubic))->Unit(benchmark::kMillisecond);

// A bright page on a dark ground, an eighth of A4.
const TDIB& SmallPhoto() {
  static TDIB* photo = [] {
    auto* d = new TDIB();
    const int32_t w = bench::kA4W / 8, h = bench::kA4H / 8;
    d->New(w, h, vcl::pf8bit, 37, 37);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        d->SetPixelValue(x, y, x > w / 10 && x < w - w / 9 && y > h / 12 && y < h - h / 11 ? 210 : 40);
    d->RotateAffine(3, w / 2, h / 2, 40);
    return d;
  }();
  return *photo;
}

void BM_FindPageEdges(benchmark::State& state) {
  for (auto _ : state) {
    TEdgeLine l, r, t, b;
    SmallPhoto().FindLeftRightEdges(l, r, 15, 100, 10);
    SmallPhoto().FindTopBottomEdges(t, b, 15, 100, 10);
    benchmark::DoNotOptimize(l.b + r.b + t.b + b.b);
  }
}
BENCHMARK(BM_FindPageEdges)->Unit(benchmark::kMillisecond);

}  // namespace
