// The segment-based line detector on a whole page, as the line-removal
// operations run it: a 1-bit A4 page at 300 dpi with text-like strokes.
#include <benchmark/benchmark.h>

#include "BenchPages.h"
#include "DIBUnit.h"

using namespace newvcl32;

namespace {

void BM_LineDetector(benchmark::State& state) {
  auto page = bench::GrayPage();
  page->SetPixelFormat(pf1bit);
  TLineDetector det;
  det.FMinLen = 118;  // one centimetre
  det.FMaxLen = 2147483647;
  det.FMaxThickness = 5;
  det.FMaxDisconnectivity = 5;
  det.FMaxSkew = 2.0;
  det.FMinRatio = 10.0;
  for (auto _ : state) {
    det.execute(*page);
    benchmark::DoNotOptimize(det.HorzLines().Count());
  }
}
BENCHMARK(BM_LineDetector)->Unit(benchmark::kMillisecond);

}  // namespace
