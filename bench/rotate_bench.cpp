// Rotate by any angle (nearest neighbour) on the 300-dpi gray cheque:
// a small skew taken out, the canvas kept.
#include <benchmark/benchmark.h>

#include <memory>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// Each turn works on a fresh copy of the cheque; copying and freeing it is
// left out of the timing.
void BM_RotateGrayCheque(benchmark::State& state) {
  const TDIB& cheque = bench::GrayCheque();
  for (auto _ : state) {
    state.PauseTiming();
    auto d = cheque.Duplicate();
    state.ResumeTiming();
    d->Rotate(-1.5, false, 255);
    state.PauseTiming();
    d.reset();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_RotateGrayCheque)->Unit(benchmark::kMillisecond);
