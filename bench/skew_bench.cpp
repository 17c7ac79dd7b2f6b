// Skew detection and correction as the quality engine runs them on a 1-bit
// side: DetectSkewNew(15, whole image, 0.1), then CorrectSkew(a, a, black,
// no interpolation, enlarged). Pages: a cheque at 300 dpi (2387 x 1093) and
// an A4 page at 300 dpi, both with rows of box "characters" and a few rules,
// turned by 1.5 degrees. Also the projection search of the layout code.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> SkewedPage(bool a4) {
  auto d = std::make_unique<TDIB>();
  if (a4) d->New("A4", pf1bit, 300);
  else d->New(2387, 1093, pf1bit, 300, 300);
  d->BlankAll();
  const int32_t w = int32_t(d->Width()), h = int32_t(d->Height());
  const uint32_t black = uint32_t(d->GetBlackValue());
  uint32_t seed = 12345;
  for (int32_t top = 120; top + 30 < h - 100; top += 70) {
    for (int32_t x = 150; x + 14 < w - 150; x += 18) {
      seed = seed * 134775813u + 1;
      if ((seed >> 24) % 7 == 0) continue;  // gaps between words
      d->DrawRect(Rect(x, top, x + 13, top + 22), black);
    }
    if ((top / 70) % 5 == 0) d->FillRect(Rect(150, top + 40, w - 150, top + 42), black);
  }
  d->Rotate(1.5, false, d->GetWhiteValue());
  return d;
}

void BM_DetectSkewNew(benchmark::State& state) {
  auto d = SkewedPage(state.range(0) != 0);
  double a = 0;
  for (auto _ : state) benchmark::DoNotOptimize(a = d->DetectSkewNew(15, TRect{}, 0.1));
  state.counters["angle"] = a;
}

void BM_CorrectSkewEngine(benchmark::State& state) {
  auto page = SkewedPage(state.range(0) != 0);
  const double a = page->DetectSkewNew(15, TRect{}, 0.1);
  for (auto _ : state) {
    state.PauseTiming();
    auto d = page->Duplicate();
    state.ResumeTiming();
    d->CorrectSkew(a, a, d->GetBlackValue(), false, true);
  }
}

void BM_DetectSkewProjections(benchmark::State& state) {
  auto d = SkewedPage(state.range(0) != 0);
  double a = 0;
  for (auto _ : state) benchmark::DoNotOptimize(a = d->DetectSkew(5, 0, 0, 0));
  state.counters["angle"] = a;
}

}  // namespace

// Arg 0: cheque, 1: A4.
BENCHMARK(BM_DetectSkewNew)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CorrectSkewEngine)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectSkewProjections)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
