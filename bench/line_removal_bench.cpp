// Finding and erasing the ruling lines of a scanned A4 form at 300 dpi
// (127.tif): the unique-line finder, the run-by-run remover, and both in a
// row as a form clean-up does it. The remover works on a fresh copy each
// time; the copy is made outside the timing.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> FormPage() {
  auto d = std::make_unique<TDIB>();
  d->LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/tiff/127.tif");
  return d;
}

constexpr int32_t kMinLen = 118;  // one centimetre
constexpr int32_t kMaxBreaks = 5;

void BM_FindUniqueHLines(benchmark::State& state) {
  auto page = FormPage();
  for (auto _ : state) {
    TBlobList lines;
    benchmark::DoNotOptimize(page->FindUniqueHLines(kMinLen, kMaxBreaks, 10.0, lines));
  }
}
BENCHMARK(BM_FindUniqueHLines)->Unit(benchmark::kMillisecond);

void BM_RemoveHLines(benchmark::State& state) {
  auto page = FormPage();
  for (auto _ : state) {
    state.PauseTiming();
    auto work = page->Duplicate();
    state.ResumeTiming();
    benchmark::DoNotOptimize(work->RemoveHLines(kMinLen, kMaxBreaks, 10.0, true, true));
  }
}
BENCHMARK(BM_RemoveHLines)->Unit(benchmark::kMillisecond);

void BM_FindUniqueHLinesAndRemoveHLines(benchmark::State& state) {
  auto page = FormPage();
  for (auto _ : state) {
    state.PauseTiming();
    auto work = page->Duplicate();
    state.ResumeTiming();
    TBlobList lines;
    benchmark::DoNotOptimize(work->FindUniqueHLines(kMinLen, kMaxBreaks, 10.0, lines));
    benchmark::DoNotOptimize(work->RemoveHLines(kMinLen, kMaxBreaks, 10.0, true, true));
  }
}
BENCHMARK(BM_FindUniqueHLinesAndRemoveHLines)->Unit(benchmark::kMillisecond);

}  // namespace
