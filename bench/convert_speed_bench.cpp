// Gray conversion and Otsu binarisation of the 300-dpi colour cheque, timed
// as the engine meets them: the input is copied outside the clock, the
// operation and the free of its result are timed.
//   BM_RealColourToGray    SetPixelFormat(pf8bit) of the 24-bit decode
//   BM_RealOtsuBinarise    AutoThreshold(tmOtsu, 0, 255, true, 0, 255) of its gray
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

const TDIB& ColourCheque() {
  static const std::unique_ptr<TDIB> d = [] {
    auto p = std::make_unique<TDIB>();
    p->LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/cheques/idrbt_cheque_100828.jpg");
    return p;
  }();
  return *d;
}

const TDIB& GrayCheque() {
  static const std::unique_ptr<TDIB> d = [] {
    auto p = ColourCheque().Duplicate();
    p->SetPixelFormat(pf8bit);
    return p;
  }();
  return *d;
}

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
