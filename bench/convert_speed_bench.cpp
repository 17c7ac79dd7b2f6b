// Gray conversion and Otsu binarisation of the 300-dpi colour cheque, timed
// as the engine meets them: the input is copied outside the clock, the
// operation and the free of its result are timed.
//   BM_RealColourToGray    SetPixelFormat(pf8bit) of the 24-bit decode
//   BM_RealOtsuBinarise    AutoThreshold(tmOtsu, 0, 255, true, 0, 255) of its gray
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

using bench::ColourCheque;
using bench::GrayCheque;

template <class Op>
void TimedOnCopy(benchmark::State& state, const TDIB& source, Op op) {
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TDIB> d = source.Duplicate();
    state.ResumeTiming();
    op(*d);
    benchmark::DoNotOptimize(d->Bits());
    d.reset();
  }
}

void BM_RealColourToGray(benchmark::State& state) {
  TimedOnCopy(state, ColourCheque(), [](TDIB& d) { d.SetPixelFormat(pf8bit); });
}
BENCHMARK(BM_RealColourToGray)->Unit(benchmark::kMicrosecond);

void BM_RealOtsuBinarise(benchmark::State& state) {
  TimedOnCopy(state, GrayCheque(), [](TDIB& d) { benchmark::DoNotOptimize(d.AutoThreshold(tmOtsu, 0, 255, true, 0, 255)); });
}
BENCHMARK(BM_RealOtsuBinarise)->Unit(benchmark::kMicrosecond);

}  // namespace
