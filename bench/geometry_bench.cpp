// Geometry of an A4 page at 300 dpi (2481 x 3507), in 1 and 8 bits:
// Rotate90, Crop, Rotate by 1.5 degrees and a box-averaged halving.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

TPixelFormat FormatOf(const benchmark::State& state) { return state.range(0) == 1 ? pf1bit : pf8bit; }

std::unique_ptr<TDIB> Page(TPixelFormat pf) {
  auto d = std::make_unique<TDIB>();
  d->New("A4", pf, 300);
  const uint32_t h = d->Height();
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(int32_t(y));
    for (uint32_t i = 0; i < d->BytesPerLine(); ++i) row[i] = uint8_t(i * 31 + y * 7);
  }
  return d;
}

void BM_Rotate90(benchmark::State& state) {
  auto d = Page(FormatOf(state));
  for (auto _ : state) d->Rotate90();
}

// Crop and Scale work on a fresh page each time; making and freeing it is
// left out of the timing.
void BM_Crop(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto d = Page(FormatOf(state));
    state.ResumeTiming();
    d->Crop(Rect(37, 45, 2400, 3400));
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
}

void BM_RotateAnyAngle(benchmark::State& state) {
  auto d = Page(FormatOf(state));
  for (auto _ : state) d->Rotate(1.5, false, 0);
}

void BM_ScaleHalfInterpolated(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto d = Page(FormatOf(state));
    const int32_t w = int32_t(d->Width()) / 2, h = int32_t(d->Height()) / 2;
    state.ResumeTiming();
    d->Scale(w, h, true);
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_Rotate90)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crop)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotateAnyAngle)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScaleHalfInterpolated)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);
