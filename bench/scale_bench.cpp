// Box-averaged halving of an A4 page at 300 dpi with an odd size
// (2481 x 3507, so the last new column and row average three old ones), in
// 8, 1 and 24 bits. Like a caller that keeps its page, each pass scales a
// fresh duplicate (made outside the timing) and frees the result inside it.
#include <benchmark/benchmark.h>

#include <memory>

#include <emmintrin.h>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

constexpr int32_t kW = 2481, kH = 3507;

std::unique_ptr<TDIB> SourcePage(int64_t bits) {
  auto page = bench::GrayPage(kW, kH);
  if (bits == 1) page->SetPixelFormat(pf1bit);
  if (bits == 24) page->SetPixelFormat(pf24bit);
  return page;
}

void BM_ScaleA4HalfBox(benchmark::State& state) {
  const std::unique_ptr<TDIB> page = SourcePage(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TDIB> d = page->Duplicate();
    state.ResumeTiming();
    d->Scale(int32_t(d->Width()) / 2, int32_t(d->Height()) / 2, true);
    benchmark::DoNotOptimize(d->Bits());
    d.reset();
  }
}

// The floor of the row above: one read of a fresh duplicate's pixels, sixteen
// bytes at a time, under the same timing.
void BM_ReadFreshDuplicate(benchmark::State& state) {
  const std::unique_ptr<TDIB> page = SourcePage(8);
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TDIB> d = page->Duplicate();
    state.ResumeTiming();
    const uint8_t* p = d->Bits();
    const size_t n = size_t(d->BytesPerLine()) * d->Height() / 16;
    __m128i sum = _mm_setzero_si128();
    for (size_t i = 0; i < n; ++i) sum = _mm_add_epi8(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p) + i));
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

BENCHMARK(BM_ReadFreshDuplicate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleA4HalfBox)->Arg(8)->Arg(1)->Arg(24)->Unit(benchmark::kMicrosecond);
