// Two-level morphology on a 1-bit A4 page at 300 dpi (2481 x 3507): the
// erosion the layout code takes outlines with, and the dilations, steps and
// contours around it.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// A page with about 10 % black pixels in small clumps, as scanned text has.
const TDIB& Page() {
  static TDIB* page = [] {
    auto* dib = new TDIB();
    dib->New("a4", pf1bit, 300);
    dib->BlankAll();
    std::mt19937 rng(7);
    const int32_t w = int32_t(dib->Width()), h = int32_t(dib->Height());
    for (int i = 0; i < 90000; ++i) {
      const int32_t x = int32_t(rng() % uint32_t(w - 4)), y = int32_t(rng() % uint32_t(h - 4));
      const int32_t cw = 1 + int32_t(rng() % 4), ch = 1 + int32_t(rng() % 4);
      for (int32_t j = 0; j < ch; ++j)
        for (int32_t k = 0; k < cw; ++k) dib->SetPixelValue(x + k, y + j, dib->GetBlackValue());
    }
    return dib;
  }();
  return *page;
}

void Pixels(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * Page().Width() * Page().Height());
}

void BM_Erode(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Page().Erode());
  Pixels(state);
}
BENCHMARK(BM_Erode)->Unit(benchmark::kMillisecond);

void BM_Dilate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Page().Dilate());
  Pixels(state);
}
BENCHMARK(BM_Dilate)->Unit(benchmark::kMillisecond);

// The in-place operations work on a fresh copy each time; the copy is timed
// out.
template <class Op>
void InPlace(benchmark::State& state, Op op) {
  for (auto _ : state) {
    state.PauseTiming();
    auto work = Page().Duplicate();
    state.ResumeTiming();
    op(*work);
    benchmark::DoNotOptimize(work->Bits());
  }
  Pixels(state);
}

void BM_ErodeAscent(benchmark::State& state) { InPlace(state, [](TDIB& d) { d.ErodeAscent(); }); }
BENCHMARK(BM_ErodeAscent)->Unit(benchmark::kMillisecond);

void BM_DilateAscent(benchmark::State& state) { InPlace(state, [](TDIB& d) { d.DilateAscent(); }); }
BENCHMARK(BM_DilateAscent)->Unit(benchmark::kMillisecond);

// Radius 1 as the layout code thickens low-quality pages; larger as the
// border finders close gaps.
void BM_Thick(benchmark::State& state) {
  const auto radius = int32_t(state.range(0));
  InPlace(state, [radius](TDIB& d) { d.Thick(radius); });
}
BENCHMARK(BM_Thick)->Arg(1)->Arg(5)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_Outline(benchmark::State& state) { InPlace(state, [](TDIB& d) { d.Outline(false); }); }
BENCHMARK(BM_Outline)->Unit(benchmark::kMillisecond);

void BM_Smooth(benchmark::State& state) { InPlace(state, [](TDIB& d) { benchmark::DoNotOptimize(d.Smooth(2, false)); }); }
BENCHMARK(BM_Smooth)->Unit(benchmark::kMillisecond);

void BM_ReduceDark(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Page().ReduceDark(4, 4));
  Pixels(state);
}
BENCHMARK(BM_ReduceDark)->Unit(benchmark::kMillisecond);

void BM_Thin(benchmark::State& state) { InPlace(state, [](TDIB& d) { d.Thin(true); }); }
BENCHMARK(BM_Thin)->Unit(benchmark::kMillisecond);

void BM_ThinCHR(benchmark::State& state) { InPlace(state, [](TDIB& d) { d.ThinCHR(nullptr); }); }
BENCHMARK(BM_ThinCHR)->Unit(benchmark::kMillisecond);

}  // namespace
