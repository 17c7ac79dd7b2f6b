// Whole-page filters on an 8-bit A4 page at 300 dpi (2481 x 3507): the
// general 3x3 convolution the page-edge finders run, the median the flat
// fielding runs, the box mean, and the Gaussian blur and byte arithmetic
// built around them.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// A light page with noise and dark strokes, so that the ranks and sums see
// varied data.
const TDIB& Page() {
  static TDIB* page = [] {
    auto* dib = new TDIB();
    dib->New("A4", pf8bit, 300);
    std::mt19937 rng(11);
    const int32_t w = int32_t(dib->Width()), h = int32_t(dib->Height());
    for (int32_t y = 0; y < h; ++y) {
      uint8_t* row = dib->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) row[x] = uint8_t(200 + rng() % 40);
    }
    for (int i = 0; i < 60000; ++i) {
      const int32_t x = int32_t(rng() % uint32_t(w - 8)), y = int32_t(rng() % uint32_t(h - 8));
      for (int32_t j = 0; j < 3; ++j)
        for (int32_t k = 0; k < 6; ++k) dib->ScanLine(y + j)[x + k] = uint8_t(rng() % 60);
    }
    return dib;
  }();
  return *page;
}

void Pixels(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * Page().Width() * Page().Height());
}

// The in-place filters work on a fresh copy each time; the copy is timed out.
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

void BM_Convolve3x3(benchmark::State& state) {
  TKernel sobel;
  CreateKernel(sobel, 3, 3, 1);
  InPlace(state, [&](TDIB& d) { d.Convolve(sobel, 1.0, 0.0, true); });
}
BENCHMARK(BM_Convolve3x3)->Unit(benchmark::kMillisecond);

// A divisor and bias take the general rounding path.
void BM_Convolve3x3Scaled(benchmark::State& state) {
  TKernel blur;
  CreateKernel(blur, 3, 3, 0);
  SetKernel3x3(blur, 1, 2, 1, 2, 4, 2, 1, 2, 1);
  InPlace(state, [&](TDIB& d) { d.Convolve(blur, 16.0, 0.5, false); });
}
BENCHMARK(BM_Convolve3x3Scaled)->Unit(benchmark::kMillisecond);

void BM_MedianFilter(benchmark::State& state) {
  const auto size = int32_t(state.range(0));
  InPlace(state, [size](TDIB& d) { d.MedianFilter(size, size, 0); });
}
BENCHMARK(BM_MedianFilter)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);

void BM_MedianFilterSelective(benchmark::State& state) {
  InPlace(state, [](TDIB& d) { d.MedianFilterSelective(3, 3, 0); });
}
BENCHMARK(BM_MedianFilterSelective)->Unit(benchmark::kMillisecond);

void BM_MeanFilter(benchmark::State& state) {
  const auto size = int32_t(state.range(0));
  InPlace(state, [size](TDIB& d) { d.MeanFilter(size, size); });
}
BENCHMARK(BM_MeanFilter)->Arg(3)->Arg(25)->Unit(benchmark::kMillisecond);

void BM_GaussianBlur(benchmark::State& state) {
  const auto radius = int32_t(state.range(0));
  InPlace(state, [radius](TDIB& d) { d.GaussianBlur(radius); });
}
BENCHMARK(BM_GaussianBlur)->Arg(2)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_MajorityFilter(benchmark::State& state) {
  InPlace(state, [](TDIB& d) { d.MajorityFilter(3, 3); });
}
BENCHMARK(BM_MajorityFilter)->Unit(benchmark::kMillisecond);

void BM_AddSub(benchmark::State& state) {
  auto operand = Page().Duplicate();
  InPlace(state, [&](TDIB& d) { d.AddSub(*operand, 127); });
}
BENCHMARK(BM_AddSub)->Unit(benchmark::kMillisecond);

}  // namespace
