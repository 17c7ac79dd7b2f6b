// The 8-connected component members on two real 1-bit pages, as their
// callers use them:
//   page 0  the 200-dpi G4 front of a cheque, as decoded
//   page 1  a 300-dpi colour cheque turned gray and binarised by Otsu
// SegmentBlob2 as the spot-noise count calls it (specks of at most half a
// millimetre, seeded a quarter inch in from the edges), the count itself,
// and RemoveSmallElements without a list (the engine's own components).
#include <benchmark/benchmark.h>

#include <limits>
#include <memory>
#include <string>

#include "DIBUnit.h"
#include "iqa/ChequeMeasures.h"

using namespace newvcl32;

namespace {

std::string Data(const char* relative) { return std::string(IQA_TESTDATA_DIR) + "/" + relative; }

const TDIB& Page(int64_t which) {
  static const std::unique_ptr<TDIB> pages[2] = {
      [] {
        auto d = std::make_unique<TDIB>();
        d->LoadFromFile(Data("cheques/moov_check_front_g4_200dpi.tif"));
        return d;
      }(),
      [] {
        auto d = std::make_unique<TDIB>();
        d->LoadFromFile(Data("cheques/idrbt_cheque_100828.jpg"));
        d->SetPixelFormat(pf8bit);
        d->AutoThreshold(tmOtsu, 0, 255, true, 0, 255);
        d->SetXResolution(300);
        d->SetYResolution(300);
        return d;
      }(),
  };
  return *pages[which];
}

void BM_SpeckSegmentBlob2(benchmark::State& state) {
  const TDIB& d = Page(state.range(0));
  const int32_t dpi = d.XResolution(), speck = dpi == 300 ? 6 : 4, q = dpi / 4;
  const TRect area{q, q, int32_t(d.Width()) - q, int32_t(d.Height()) - q};
  for (auto _ : state) {
    TBlobList specks;
    d.SegmentBlob2(0, 0, 0, speck, speck, std::numeric_limits<int32_t>::max(), &specks, area);
    benchmark::DoNotOptimize(specks.Count());
  }
}

void BM_SpeckCalcNoise(benchmark::State& state) {
  const TDIB& d = Page(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(iqa::CalcNoise(d, 0, 0));
}

void BM_RemoveSmallElementsOwn(benchmark::State& state) {
  const TDIB& page = Page(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<TDIB> d = page.Duplicate();
    state.ResumeTiming();
    d->RemoveSmallElements(3, 3, -1, false, nullptr);
    benchmark::DoNotOptimize(d->Width());
  }
}

}  // namespace

BENCHMARK(BM_SpeckSegmentBlob2)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpeckCalcNoise)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RemoveSmallElementsOwn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
