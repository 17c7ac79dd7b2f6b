// Orientation detection on real pages at their own resolution: a colour
// cheque scan (300 dpi, stored without a resolution) and a 1-bit A4 page.
#include <benchmark/benchmark.h>

#include <string>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::string Data(const char* relative) { return std::string(IQA_TESTDATA_DIR) + "/" + relative; }

void Detect(benchmark::State& state, const char* file, int32_t turn) {
  TDIB page;
  page.LoadFromFile(Data(file));
  if (page.XResolution() == 0) {
    page.SetXResolution(300);
    page.SetYResolution(300);
  }
  if (turn == 90) page.Rotate90();
  for (auto _ : state) benchmark::DoNotOptimize(page.DetectOrientation(false));
}

void BM_DetectOrientationCheque(benchmark::State& state) {
  Detect(state, "cheques/idrbt_cheque_083654.jpg", int32_t(state.range(0)));
}
BENCHMARK(BM_DetectOrientationCheque)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

void BM_DetectOrientationA4(benchmark::State& state) { Detect(state, "tiff/127.tif", int32_t(state.range(0))); }
BENCHMARK(BM_DetectOrientationA4)->Arg(0)->Arg(90)->Unit(benchmark::kMillisecond);

}  // namespace
