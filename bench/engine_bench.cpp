// The whole assessment of one cheque: TQC::Execute on an 8-bit gray front
// and back of 2387 x 1093 pixels at 300 dpi, with each binarisation method.
//
//   BM_ExecuteFront       the front alone
//   BM_ExecuteFrontBack   front and back, with the reconciliation
#include <benchmark/benchmark.h>

#include "iqa/IQACore.h"

using namespace newvcl32;

namespace {

// Light paper with a faint texture, a dark scanner border at the left, a
// few lines of text-like strokes and, on the back, an endorsement stamp.
std::unique_ptr<TDIB> Side(bool back) {
  const int32_t w = 2387, h = 1093;
  auto page = std::make_unique<TDIB>();
  page->New(w, h, pf8bit, 300, 300);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = page->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) row[x] = uint8_t(214 + (x * 7 + y * 13) % 17);
  }
  page->FillRect(TRect{0, 0, 11, h - 1}, 18);
  if (!back) {
    for (int32_t line = 0; line < 7; ++line)
      for (int32_t x = 320; x < 2050; x += 29)
        page->FillRect(TRect{x, 180 + 110 * line, x + 4 + (x / 29) % 13, 222 + 110 * line}, 35);
  } else {
    page->FillRect(TRect{1500, 300, 2100, 320}, 60);
    page->FillRect(TRect{1500, 300, 1520, 600}, 60);
    for (int32_t x = 1560; x < 2060; x += 19) page->FillRect(TRect{x, 380, x + 6, 420}, 70);
  }
  return page;
}

const TDIB& Front() {
  static const auto page = Side(false);
  return *page;
}
const TDIB& Back() {
  static const auto page = Side(true);
  return *page;
}

void BM_ExecuteFront(benchmark::State& state) {
  iqa::TQC qc;
  qc.FParameters.ThresholdingAlgo = int32_t(state.range(0));
  for (auto _ : state) {
    qc.Execute(Front(), &Back(), "");
    benchmark::DoNotOptimize(qc.FMeasuresFront.Width);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(Front().Width()) * Front().Height());
}
BENCHMARK(BM_ExecuteFront)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_ExecuteFrontBack(benchmark::State& state) {
  iqa::TQC qc;
  qc.FParameters.ThresholdingAlgo = int32_t(state.range(0));
  qc.FParameters.ProcessBackAlso = 1;
  for (auto _ : state) {
    qc.Execute(Front(), &Back(), "");
    benchmark::DoNotOptimize(qc.FMeasuresBack.Width);
  }
  state.SetItemsProcessed(state.iterations() * 2 * int64_t(Front().Width()) * Front().Height());
}
BENCHMARK(BM_ExecuteFrontBack)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
