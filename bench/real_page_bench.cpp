// The quality engine's hot operations on two real 1-bit pages, and the whole
// assessment of one side, decode included:
//   page 0  the 200-dpi G4 front of a cheque, as decoded
//   page 1  a 300-dpi colour cheque turned gray and binarised by Otsu
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "DIBUnit.h"
#include "iqa/IQACore.h"

using namespace newvcl32;

namespace {

const char* const kG4 = "cheques/moov_check_front_g4_200dpi.tif";
const char* const kColour = "cheques/idrbt_cheque_100828.jpg";

std::string Data(const char* relative) { return std::string(IQA_TESTDATA_DIR) + "/" + relative; }

const TDIB& Page(int64_t which) {
  static const std::unique_ptr<TDIB> pages[2] = {
      [] {
        auto d = std::make_unique<TDIB>();
        d->LoadFromFile(Data(kG4));
        return d;
      }(),
      [] {
        auto d = std::make_unique<TDIB>();
        d->LoadFromFile(Data(kColour));
        d->SetPixelFormat(pf8bit);
        d->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
        d->SetXResolution(300);  // the scan's resolution; the file does not carry it
        d->SetYResolution(300);
        return d;
      }(),
  };
  return *pages[which];
}

TRect All(const TDIB& d) { return Rect(0, 0, int32_t(d.Width()) - 1, int32_t(d.Height()) - 1); }

void BM_RealDetectSkewNew(benchmark::State& state) {
  const TDIB& d = Page(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(d.DetectSkewNew(15, TRect{0, 0, 0, 0}, 0.1));
}

void BM_RealDetectSkewProjections(benchmark::State& state) {
  const TDIB& d = Page(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(d.DetectSkew(7, 0, 0, 0));
}

void BM_RealSegmentBlob(benchmark::State& state) {
  const TDIB& d = Page(state.range(0));
  for (auto _ : state) {
    TBlobList list;
    d.SegmentBlob(ctFull, 0, 0, 0, &list, -1);
    benchmark::DoNotOptimize(list.Count());
  }
}

void BM_RealSegmentBlobRect(benchmark::State& state) {
  const TDIB& d = Page(state.range(0));
  const TRect all = All(d);
  for (auto _ : state) {
    TBlobList list;
    d.SegmentBlobRect(all, 0, 0, 0, 0, &list, -1);
    benchmark::DoNotOptimize(list.Count());
  }
}

void BM_RealIntegralImage(benchmark::State& state) {
  const TDIB& d = Page(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(d.GetIntegralImage());
}

// Decode and assess the front alone, engine defaults.
void BM_AssessOneSide(benchmark::State& state) {
  const std::string file = Data(state.range(0) == 0 ? kG4 : kColour);
  for (auto _ : state) {
    TDIB d;
    d.LoadFromFile(file);
    iqa::TQC qc;
    qc.Execute(d, nullptr, file);
    benchmark::DoNotOptimize(qc.FMeasuresFront.Width);
  }
}

}  // namespace

// Arg 0: the G4 front, 1: the binarised colour cheque.
BENCHMARK(BM_RealDetectSkewNew)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealDetectSkewProjections)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealSegmentBlob)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealSegmentBlobRect)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RealIntegralImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AssessOneSide)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
