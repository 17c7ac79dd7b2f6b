// The assessment of the 300-dpi colour cheque with the engine's defaults, and
// the error-spreading binarisation that leads its cost:
//
//   BM_ColourSideAssess         TQC::Execute on the decoded cheque (no decode)
//   BM_ColourSideSpreadError    SpreadThresholdError(T, 5, 5, true, true) on its gray copy
//   BM_ColourSideSpreadBinarise ThresholdSpreadingError(T, 5, true, 0, 255) on its gray copy
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "BenchPages.h"
#include "DIBUnit.h"
#include "iqa/IQACore.h"

using namespace newvcl32;

namespace {

std::string Cheque() { return bench::TestData("cheques/idrbt_cheque_100828.jpg"); }
const TDIB& Decoded() { return bench::ColourCheque(); }
const TDIB& Gray() { return bench::GrayCheque(); }

uint8_t EngineThreshold(const TDIB& d) {
  return uint8_t(std::clamp(LeastSquaresThreshold(d.CalcHisto(0, 0, 0, 0, gcWeighed)), 0, 255));
}

void BM_ColourSideAssess(benchmark::State& state) {
  const TDIB& d = Decoded();
  const std::string file = Cheque();
  for (auto _ : state) {
    iqa::TQC qc;
    qc.Execute(d, nullptr, file);
    benchmark::DoNotOptimize(qc.FMeasuresFront.Width);
  }
}
BENCHMARK(BM_ColourSideAssess)->Unit(benchmark::kMillisecond);

// Each iteration works on a fresh copy, made outside the timing.
void BM_ColourSideSpreadError(benchmark::State& state) {
  const uint8_t t = EngineThreshold(Gray());
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = Gray().Duplicate();
    state.ResumeTiming();
    benchmark::DoNotOptimize(copy->SpreadThresholdError(t, 5, 5, true, true));
  }
}
BENCHMARK(BM_ColourSideSpreadError)->Unit(benchmark::kMillisecond);

void BM_ColourSideSpreadBinarise(benchmark::State& state) {
  const uint8_t t = EngineThreshold(Gray());
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = Gray().Duplicate();
    state.ResumeTiming();
    copy->ThresholdSpreadingError(t, 5, true, 0, 255);
    benchmark::DoNotOptimize(copy->Bits());
  }
}
BENCHMARK(BM_ColourSideSpreadBinarise)->Unit(benchmark::kMillisecond);

}  // namespace
