// The steps of one G4 cheque side's assessment outside the skew vote and the
// speck segmentation, each on the image the engine hands it: decode, working
// copies, the inversion of a decoded page, the clean-up (taken when the
// settings binarise other than accurately), deskew, framing, crop, the
// streak projections and the fold checks.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "iqa/ChequeMeasures.h"
#include "iqa/IQACore.h"

using namespace newvcl32;

namespace {

const char* const kG4 = "cheques/moov_check_front_g4_200dpi.tif";

std::string Data(const char* relative) { return std::string(IQA_TESTDATA_DIR) + "/" + relative; }

// The side's images at each stage: as decoded, cleaned, deskewed, cropped.
struct Stages {
  // Each stage owns a separate image, so a later step leaves the earlier ones as they were.
  std::unique_ptr<TDIB> Decoded, Cleaned, Deskewed, Cropped;
  double Angle = 0;
  // In the pixel coordinates of Deskewed, so it fits that stage and not the ones before it.
  TRect Document{};
};

// Builds the whole chain once, on the first call. The benchmarks call it before their loops, which
// keeps this cost out of the timings; what it returns is shared, so they must copy an image before
// changing it.
const Stages& SideStages() {
  static const Stages s = [] {
    Stages st;
    st.Decoded = std::make_unique<TDIB>();
    st.Decoded->LoadFromFile(Data(kG4));
    st.Cleaned = st.Decoded->Duplicate();
    st.Cleaned->RemoveWhiteWires(true, true);
    st.Cleaned->RemoveSmallElements(8, 8, st.Cleaned->GetWhiteValue(), true, nullptr);
    // Measured on the cleaned image, and so valid for turning that image; Deskewed begins as its
    // copy.
    st.Angle = st.Cleaned->DetectSkewNew(15, TRect{0, 0, 0, 0}, 0.1);
    st.Deskewed = st.Cleaned->Duplicate();
    st.Deskewed->CorrectSkew(st.Angle, st.Angle, st.Deskewed->GetBlackValue(), false, true);
    const TDIB& c = *st.Deskewed;
    // The fields are filled in the order left, top, right, bottom, and the four calls must keep
    // it.
    st.Document = TRect{c.FindBlackBorderLeft(1.0, 0), c.FindBlackBorderTop(1.0, 0), c.FindBlackBorderRight(1.0, 0),
                        c.FindBlackBorderBottom(1.0, 0)};
    st.Cropped = c.Duplicate();
    st.Cropped->Crop(st.Document);
    return st;
  }();
  return s;
}

void BM_G4SideLoad(benchmark::State& state) {
  const std::string file = Data(kG4);
  for (auto _ : state) {
    // Declared inside the loop, so reading, decoding and freeing are all timed and no state
    // carries over.
    TDIB d;
    d.LoadFromFile(file);
    benchmark::DoNotOptimize(d.Bits());
  }
}

void BM_G4SideDuplicate(benchmark::State& state) {
  const TDIB& d = *SideStages().Decoded;
  // The copy is freed at once, within the clock. This time is the base to subtract from the
  // benchmarks below that duplicate inside their loops.
  for (auto _ : state) benchmark::DoNotOptimize(d.Duplicate());
}

void BM_G4SideInvert(benchmark::State& state) {
  // One copy serves the whole loop: each pass inverts what the last one left, and no duplication
  // is timed.
  std::unique_ptr<TDIB> d = SideStages().Decoded->Duplicate();
  for (auto _ : state) {
    d->Invert();
    benchmark::DoNotOptimize(d->Bits());
  }
}

void BM_G4SideRemoveWhiteWires(benchmark::State& state) {
  const TDIB& d = *SideStages().Decoded;
  for (auto _ : state) {
    std::unique_ptr<TDIB> c = d.Duplicate();
    benchmark::DoNotOptimize(c->RemoveWhiteWires(true, true));
  }
}

void BM_G4SideRemoveSmallElements(benchmark::State& state) {
  // Starts from the decoded image, whereas SideStages runs this step after RemoveWhiteWires.
  const TDIB& d = *SideStages().Decoded;
  for (auto _ : state) {
    std::unique_ptr<TDIB> c = d.Duplicate();
    c->RemoveSmallElements(8, 8, c->GetWhiteValue(), true, nullptr);
    benchmark::DoNotOptimize(c->Bits());
  }
}

void BM_G4SideCorrectSkew(benchmark::State& state) {
  const Stages& s = SideStages();
  for (auto _ : state) {
    // The copy comes from Cleaned, on which Angle was measured; starting from Deskewed would turn
    // the page twice.
    std::unique_ptr<TDIB> c = s.Cleaned->Duplicate();
    c->CorrectSkew(s.Angle, s.Angle, c->GetBlackValue(), false, true);
    benchmark::DoNotOptimize(c->Bits());
  }
}

void BM_G4SideFraming(benchmark::State& state) {
  const TDIB& c = *SideStages().Deskewed;
  for (auto _ : state) {
    benchmark::DoNotOptimize(c.FindBlackBorderLeft(1.0, 0));
    benchmark::DoNotOptimize(c.FindBlackBorderRight(1.0, 0));
    benchmark::DoNotOptimize(c.FindBlackBorderTop(1.0, 0));
    benchmark::DoNotOptimize(c.FindBlackBorderBottom(1.0, 0));
  }
}

void BM_G4SideCrop(benchmark::State& state) {
  const Stages& s = SideStages();
  for (auto _ : state) {
    std::unique_ptr<TDIB> c = s.Deskewed->Duplicate();
    c->Crop(s.Document);
    benchmark::DoNotOptimize(c->Bits());
  }
}

void BM_G4SideSpotNoise(benchmark::State& state) {
  const TDIB& d = *SideStages().Decoded;
  for (auto _ : state) benchmark::DoNotOptimize(iqa::CalcNoise(d, 3, 3));
}

void BM_G4SideStreakProjections(benchmark::State& state) {
  // The const of Stages covers the pointer and not the image, which is why a mutable reference can
  // be had. The image is shared with the Check21 benchmark and must stay unchanged.
  TDIB& c = *SideStages().Cropped;
  std::vector<int64_t> rows(c.Height());
  for (auto _ : state) {
    c.CalcHorzProjectionsIntoBuffer(1.0, false, rows.data());
    benchmark::DoNotOptimize(rows.data());
  }
}

void BM_G4SideCheck21(benchmark::State& state) {
  const TDIB& c = *SideStages().Cropped;
  for (auto _ : state) {
    // Corners, lists and flag are new each pass, so nothing found in one reaches the next.
    TPoint tl, tr, br, bl;
    TBlobList top, right, bottom, left;
    bool piggyBack = false;
    benchmark::DoNotOptimize(iqa::Check21(c, tl, tr, br, bl, top, right, bottom, left, piggyBack));
  }
}

void BM_G4SideTone(benchmark::State& state) {
  const TDIB& d = *SideStages().Decoded;
  const TRect all{0, 0, int32_t(d.Width()) - 1, int32_t(d.Height()) - 1};
  for (auto _ : state) benchmark::DoNotOptimize(d.CountBlackPixelsPercentage(all));
}

}  // namespace

// Registering runs no body, so the file is decoded only when a selected benchmark first needs it.
BENCHMARK(BM_G4SideLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideDuplicate)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideInvert)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideRemoveWhiteWires)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideRemoveSmallElements)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideCorrectSkew)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideFraming)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideCrop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideSpotNoise)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideStreakProjections)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideCheck21)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_G4SideTone)->Unit(benchmark::kMicrosecond);
