// Box-averaged halving of an A4 page at 300 dpi with an odd size
// (2481 x 3507, so the last new column and row average three old ones) made
// of a real cheque, in 8, 1 and 24 bits. Like a caller that keeps its page, each pass scales a
// fresh duplicate (made outside the timing) and frees the result inside it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include <emmintrin.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

constexpr int32_t kW = 2481, kH = 3507;

// The colour cheque tiled over the page, in 24 bits, turned gray for 8 bits
// and binarised for 1 bit.
std::unique_ptr<TDIB> SourcePage(int64_t bits) {
  TDIB cheque;
  cheque.LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/cheques/idrbt_cheque_100828.jpg");
  if (bits != 24) cheque.SetPixelFormat(pf8bit);
  auto page = std::make_unique<TDIB>();
  page->New(kW, kH, bits == 24 ? pf24bit : pf8bit, 300, 300);
  const size_t bytes = bits == 24 ? 3 : 1, chequeRow = size_t(cheque.Width()) * bytes;
  for (int32_t y = 0; y < kH; ++y) {
    const uint8_t* from = cheque.ScanLine(y % int32_t(cheque.Height()));
    uint8_t* to = page->ScanLine(y);
    for (size_t i = 0; i < size_t(kW) * bytes; i += chequeRow) std::memcpy(to + i, from, std::min(chequeRow, size_t(kW) * bytes - i));
  }
  if (bits == 1) page->SetPixelFormat(pf1bit);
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
