// 8-bit gray histograms (CalcHisto) on a real gray cheque and on a noisy page
// of the same size, and the Otsu binarisation that starts with one.
//
//   BM_HistoGrayCheque   CalcHisto of the whole 2387x1093 gray cheque
//   BM_HistoNoisyPage    CalcHisto of a page of independent random bytes
//   BM_HistoMixedPage    CalcHisto of a page of flat patches and noise bands
//   BM_OtsuGrayCheque    AutoThreshold(tmOtsu, ...) on a fresh copy of the cheque
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// The colour cheque made gray by the library itself.
using bench::GrayCheque;

// Same size as the cheque; each byte independent of its neighbours (worst case
// for run detection, best case for spreading increments over the tables).
const TDIB& NoisyPage() {
  static const std::unique_ptr<TDIB> page = [] {
    auto d = std::make_unique<TDIB>();
    d->New(2387, 1093, vcl::pf8bit, 300, 300);
    uint32_t seed = 12345;
    for (int32_t y = 0; y < 1093; ++y) {
      uint8_t* row = d->ScanLine(y);
      for (int32_t x = 0; x < 2387; ++x) row[x] = uint8_t((seed = seed * 1664525u + 1013904223u) >> 24);
    }
    return d;
  }();
  return *page;
}

// Runs of 1 to 40 equal bytes: flat stretches that often break before a full
// vector, the hardest case for a run test to pay for itself.
const TDIB& MixedPage() {
  static const std::unique_ptr<TDIB> page = [] {
    auto d = std::make_unique<TDIB>();
    d->New(2387, 1093, vcl::pf8bit, 300, 300);
    uint32_t seed = 777;
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    for (int32_t y = 0; y < 1093; ++y) {
      uint8_t* row = d->ScanLine(y);
      for (int32_t x = 0; x < 2387;) {
        const uint8_t v = uint8_t(next());
        for (int32_t n = 1 + int32_t(next() % 40); n > 0 && x < 2387; --n) row[x++] = v;
      }
    }
    return d;
  }();
  return *page;
}

template <const TDIB& (*Page)()>
void BM_Histo(benchmark::State& state) {
  const TDIB& page = Page();
  for (auto _ : state) benchmark::DoNotOptimize(page.CalcHisto(0, 0, 0, 0, gcWeighed));
  state.SetItemsProcessed(state.iterations() * int64_t(page.Width()) * page.Height());
}
void BM_HistoGrayCheque(benchmark::State& state) { BM_Histo<GrayCheque>(state); }
void BM_HistoNoisyPage(benchmark::State& state) { BM_Histo<NoisyPage>(state); }
void BM_HistoMixedPage(benchmark::State& state) { BM_Histo<MixedPage>(state); }
BENCHMARK(BM_HistoGrayCheque)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoNoisyPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoMixedPage)->Unit(benchmark::kMicrosecond);

void BM_OtsuGrayCheque(benchmark::State& state) {
  const TDIB& page = GrayCheque();
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = page.Duplicate();
    state.ResumeTiming();
    copy->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
    benchmark::DoNotOptimize(copy->Bits());
  }
}
BENCHMARK(BM_OtsuGrayCheque)->Unit(benchmark::kMicrosecond);

}  // namespace
