// The Hough skew vote on real 1-bit pages at several bands:
//   page 0  the 200-dpi G4 front of a cheque, as decoded
//   page 1  a 300-dpi colour cheque turned gray and binarised by Otsu
//   page 2  an A4 fax page at 200 x 200 dpi
// and the bands (MaxAngle, accuracy) 0: (15, 0.1), the engine's; 1: (7, 0.1);
// 2: (45, 0.5); 3: (4, 0.02).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> LoadPage(int64_t which) {
  static const char* const kFiles[] = {"cheques/moov_check_front_g4_200dpi.tif", "cheques/idrbt_cheque_100828.jpg",
                                       "tiff/CCITT_1.TIF"};
  auto d = std::make_unique<TDIB>();
  d->LoadFromFile(std::string(IQA_TESTDATA_DIR) + "/" + kFiles[which]);
  if (which == 1) {
    d->SetPixelFormat(pf8bit);
    d->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
  }
  return d;
}

const TDIB& Page(int64_t which) {
  static const std::unique_ptr<TDIB> pages[3] = {LoadPage(0), LoadPage(1), LoadPage(2)};
  return *pages[which];
}

void BM_SkewHoughBands(benchmark::State& state) {
  static constexpr struct {
    int32_t maxAngle;
    double accuracy;
  } kBands[] = {{15, 0.1}, {7, 0.1}, {45, 0.5}, {4, 0.02}};
  const TDIB& d = Page(state.range(0));
  const auto band = kBands[state.range(1)];
  for (auto _ : state) benchmark::DoNotOptimize(d.DetectSkewLines(band.maxAngle, TRect{0, 0, 0, 0}, band.accuracy));
}

}  // namespace

BENCHMARK(BM_SkewHoughBands)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMicrosecond);
