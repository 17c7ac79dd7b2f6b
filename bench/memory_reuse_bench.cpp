// The fresh pages of big image blocks.
//
//   BM_MemoryReuseAllocFree      GlobalAlloc, touch every page, GlobalFree of a colour cheque's block (7.8 MB)
//   BM_MemoryReuseDuplicate      Duplicate of the decoded colour cheque, freed again
//   BM_MemoryReuseDuplicateGray  Duplicate of an 8-bit A4 page, freed again
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchPages.h"
#include "DIBUnit.h"
#include "platform/GlobalMemory.h"

using namespace newvcl32;

namespace {

using bench::ColourCheque;

void BM_MemoryReuseAllocFree(benchmark::State& state) {
  const size_t bytes = ColourCheque().MemorySize();
  for (auto _ : state) {
    vcl::HGLOBAL h = vcl::GlobalAlloc(vcl::GHND, bytes);
    auto* p = static_cast<volatile uint8_t*>(vcl::GlobalLock(h));
    for (size_t i = 0; i < bytes; i += 4096) p[i] = 1;
    vcl::GlobalUnlock(h);
    vcl::GlobalFree(h);
  }
}
BENCHMARK(BM_MemoryReuseAllocFree)->Unit(benchmark::kMicrosecond);

void BM_MemoryReuseDuplicate(benchmark::State& state) {
  const TDIB& page = ColourCheque();
  for (auto _ : state) benchmark::DoNotOptimize(page.Duplicate()->Bits());
}
BENCHMARK(BM_MemoryReuseDuplicate)->Unit(benchmark::kMicrosecond);

void BM_MemoryReuseDuplicateGray(benchmark::State& state) {
  static const auto page = bench::GrayPage();
  for (auto _ : state) benchmark::DoNotOptimize(page->Duplicate()->Bits());
}
BENCHMARK(BM_MemoryReuseDuplicateGray)->Unit(benchmark::kMicrosecond);

}  // namespace
