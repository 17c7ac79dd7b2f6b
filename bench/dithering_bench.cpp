// Dithering of an A4 page scanned at 300 dpi in 8-bit gray.
#include <benchmark/benchmark.h>

#include <memory>

#include "DIBUnit.h"
#include "BenchPages.h"

using namespace newvcl32;
using namespace bench;

namespace {

// Each iteration dithers a fresh copy of the page to 1 bit.
template <void (TDIB::*Dither)(bool, uint8_t, uint8_t)>
void BM_Dither(benchmark::State& state) {
  const auto page = GrayPage();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = page->Duplicate();
    state.ResumeTiming();
    ((*copy).*Dither)(true, 0, 255);
    benchmark::DoNotOptimize(copy->Bits());
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kA4W) * kA4H);
}
BENCHMARK(BM_Dither<&TDIB::DitherErrorDiffusion>)->Name("BM_DitherErrorDiffusionA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither<&TDIB::DitherBayer>)->Name("BM_DitherBayerA4")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dither<&TDIB::DitherErrorDiffusion2>)->Name("BM_DitherErrorDiffusion2A4")->Unit(benchmark::kMillisecond);

}  // namespace
