// Run-length smearing of a whole page, the first step of block segmentation:
// an 8-bit A4 page at 300 dpi with text-like strokes, and its 1-bit twin.
#include <benchmark/benchmark.h>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

void BM_Smear8Bit(benchmark::State& state) {
  auto page = bench::GrayPage();
  for (auto _ : state) benchmark::DoNotOptimize(page->Smear8Bit(int32_t(state.range(0))));
}
BENCHMARK(BM_Smear8Bit)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_Smear1BitHorz(benchmark::State& state) {
  auto page = bench::GrayPage();
  page->SetPixelFormat(pf1bit);
  for (auto _ : state) benchmark::DoNotOptimize(page->Smear1BitHorz(int32_t(state.range(0))));
}
BENCHMARK(BM_Smear1BitHorz)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
