// The assessment pipeline step by step: the order of the steps and their
// guards, each test judged at its thresholds, stopping after failures, the
// file size, the other side, and odd sides (uniform, speckled, odd headers).
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "iqa/IQACore.h"
#include "iqa_fixtures.h"

using namespace iqa;
using namespace iqa_fixtures;
using fixtures::MessageOf;
using newvcl32::TDIB;
using vcl::TRect;

namespace {

const std::vector<TQCStep> kSideSteps = {
    TQCStep::Binarisation, TQCStep::Cleaning, TQCStep::Size,  TQCStep::Skew,    TQCStep::Deskew,
    TQCStep::Framing,      TQCStep::SpotNoise, TQCStep::Crop, TQCStep::Streaks, TQCStep::Folds,
    TQCStep::Tone,         TQCStep::FileSize,
};

std::vector<TQCStep> WithOtherSide() {
  auto s = kSideSteps;
  s.push_back(TQCStep::Dimensions);
  s.push_back(TQCStep::CarbonStrip);
  return s;
}

std::map<std::string, int32_t> AsMap(const TMeasuresSet& m) {
  std::map<std::string, int32_t> r;
  for (const auto& [n, v] : MeasureFields(m)) r[n] = v;
  return r;
}

void Black(TDIB& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  d.FillRect(TRect{x0, y0, x1, y1}, uint32_t(d.GetBlackValue()));
}

// A file of `bytes` bytes, removed with the object.
struct TempFile {
  explicit TempFile(size_t bytes) {
    path = (std::filesystem::temp_directory_path() /
            ("iqa_pipeline_" + std::to_string(::getpid()) + "_" +
             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             std::to_string(bytes) + ".bin"))
               .string();
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  }
  ~TempFile() { std::remove(path.c_str()); }
  std::string path;
};

}  // namespace

// ---- Order and guards -----------------------------------------------------------

TEST(Pipeline, StepsRunInOrder) {
  auto page = ChequePage(1200, 560, 200);
  ScriptedQC qc;
  qc.Execute(*page, nullptr, "");
  EXPECT_EQ(qc.StepsOf(1), kSideSteps);

  ScriptedQC withOther;
  withOther.Execute(*page, page.get(), "");
  EXPECT_EQ(withOther.StepsOf(1), WithOtherSide());
}

TEST(Pipeline, CleanChequeBaseline) {
  auto page = ChequePage(1200, 560, 200);
  TQC qc;
  qc.Execute(*page, page.get(), "");
  const TMeasuresSet& m = qc.FMeasuresFront;
  EXPECT_EQ(m.Width, 600);
  EXPECT_EQ(m.Height, 280);
  for (int32_t flag : {m.UndersizeImageFlag, m.OversizeImageFlag, m.FramingErrorFlag, m.FoldedCornersFlag,
                       m.FoldedEdgesFlag, m.DocumentSkewFlag, m.PiggyBackDocumentFlag, m.ImageTooLightFlag,
                       m.ImageTooDarkFlag, m.SpotNoiseFlag, m.HorizontalStreakFlag,
                       m.FrontRearDimensionMismatchFlag, m.CarbonStripFlag})
    EXPECT_EQ(flag, 2);
  // Two-level side: no focus, no brightness; no file: no file-size flags.
  EXPECT_EQ(m.OutOfFocusFlag, 0);
  EXPECT_EQ(m.PercentBrigthness, 0);
  EXPECT_EQ(m.BelowCompressedSizeFlag, 0);
  EXPECT_EQ(m.AboveCompressedSizeFlag, 0);
  EXPECT_EQ(m.LeftEdgeOverscan + m.RightEdgeOverscan + m.TopEdgeOverscan + m.BottomEdgeOverscan, 0);
}

TEST(Pipeline, AMeasuringTestsExceptionResetsItsFlagsAndThePassGoesOn) {
  auto page = ChequePage(1200, 560, 200);
  TQC plain;
  plain.Execute(*page, page.get(), "");
  const auto baseline = AsMap(plain.FMeasuresFront);

  struct Case {
    TQCStep step;
    std::map<std::string, int32_t> changed;  // every other field as in the baseline
  };
  const Case cases[] = {
      // Width and height 0 are judged like any size, and compared with the other side.
      {TQCStep::Size, {{"Width", 0}, {"Height", 0}, {"UndersizeImageFlag", 1},
                       {"ImageWidthDifferece", 600}, {"ImageHeightDifference", 280},
                       {"FrontRearDimensionMismatchFlag", 1}}},
      {TQCStep::Skew, {{"DocumentSkewFlag", 0}, {"SkewAngle", 0}}},
      {TQCStep::Framing, {{"FramingErrorFlag", 0}}},
      {TQCStep::SpotNoise, {{"SpotNoiseFlag", 0}}},
      {TQCStep::Streaks, {{"HorizontalStreakFlag", 0}}},
      {TQCStep::Folds, {{"FoldedCornersFlag", 0}, {"FoldedEdgesFlag", 0}, {"PiggyBackDocumentFlag", 0}}},
      {TQCStep::Tone, {{"ImageTooLightFlag", 0}, {"ImageTooDarkFlag", 0}, {"OutOfFocusFlag", 0},
                       {"PercentBlackPixels", 0}}},
      {TQCStep::Dimensions, {{"FrontRearDimensionMismatchFlag", 0}}},
      {TQCStep::CarbonStrip, {{"CarbonStripFlag", 0}}},
  };
  for (const auto& c : cases) {
    ScriptedQC qc;
    qc.Script = [&](int32_t, TQCStep step) {
      if (step == c.step) throw vcl::EIntOverflow();
    };
    ASSERT_NO_THROW(qc.Execute(*page, page.get(), ""));
    EXPECT_EQ(qc.StepsOf(1), WithOtherSide()) << int(c.step);
    auto expected = baseline;
    for (const auto& [name, value] : c.changed) expected[name] = value;
    EXPECT_EQ(AsMap(qc.FMeasuresFront), expected) << int(c.step);
  }
}

TEST(Pipeline, APreparingStepsExceptionEndsTheRequest) {
  auto page = ChequePage(1200, 560, 200);
  TQC plain;
  plain.Execute(*page, page.get(), "");
  const auto& base = plain.FMeasuresFront;

  struct Case {
    TQCStep step;
    std::map<std::string, int32_t> kept;  // written before the step
    std::vector<std::string> untouched;   // still 0
  };
  const Case cases[] = {
      {TQCStep::Binarisation, {}, {"Width", "UndersizeImageFlag"}},
      {TQCStep::Cleaning, {}, {"Width", "UndersizeImageFlag"}},
      {TQCStep::Deskew, {{"Width", 600}, {"DocumentSkewFlag", 2}}, {"FramingErrorFlag"}},
      {TQCStep::Crop, {{"FramingErrorFlag", 2}, {"SpotNoiseFlag", 2}}, {"HorizontalStreakFlag", "FoldedCornersFlag"}},
      {TQCStep::FileSize, {{"ImageTooLightFlag", 2}, {"PercentBlackPixels", base.PercentBlackPixels}},
       {"FrontRearDimensionMismatchFlag", "CarbonStripFlag"}},
  };
  for (const auto& c : cases) {
    ScriptedQC qc;
    FillEveryField(qc.FMeasuresFront);
    qc.Script = [&](int32_t, TQCStep step) {
      if (step == c.step) throw vcl::Exception("failed here");
    };
    EXPECT_EQ(MessageOf([&] { qc.Execute(*page, page.get(), ""); }), "failed here") << int(c.step);
    EXPECT_EQ(qc.StepsOf(1).back(), c.step);
    const auto got = AsMap(qc.FMeasuresFront);
    for (const auto& [name, value] : c.kept) EXPECT_EQ(got.at(name), value) << int(c.step) << " " << name;
    for (const auto& name : c.untouched) EXPECT_EQ(got.at(name), 0) << int(c.step) << " " << name;
  }
}

TEST(Pipeline, TooFewRowsForTheStandardTilesEndsTheRequest) {
  // Round(2 / 4) = 0 rows per tile: an integer division by zero.
  auto flat = fixtures::Gray(40, 2, [](int32_t, int32_t) { return 200; });
  TQC qc;
  qc.FParameters.ThresholdingAlgo = 0;
  EXPECT_THROW(qc.Execute(*flat, nullptr, ""), vcl::EDivByZero);
  // Three rows make tiles of one row.
  auto three = fixtures::Gray(40, 3, [](int32_t, int32_t) { return 200; });
  EXPECT_NO_THROW(qc.Execute(*three, nullptr, ""));
}

TEST(Pipeline, ImagesPassedInAreOnlyRead) {
  auto gray = GrayChequePage(1200, 560, 200);
  auto mono = ChequePage(1200, 560, 0);  // no resolution: the copy gets one
  const auto grayBefore = fixtures::Block(*gray);
  const auto monoBefore = fixtures::Block(*mono);
  TQC qc;
  qc.FParameters.ProcessBackAlso = 1;
  for (int32_t algo : {0, 1, 2}) {
    qc.FParameters.ThresholdingAlgo = algo;
    qc.Execute(*gray, mono.get(), "");
    EXPECT_EQ(fixtures::Block(*gray), grayBefore) << algo;
    EXPECT_EQ(fixtures::Block(*mono), monoBefore) << algo;
    EXPECT_EQ(qc.FMeasuresFront.Width, 600) << algo;
    EXPECT_EQ(qc.FMeasuresBack.Width, 600) << algo;
    EXPECT_EQ(qc.FMeasuresFront.HorizontalStreakFlag, 2) << algo;
  }
}

// ---- Resolution and size ------------------------------------------------------------

TEST(Pipeline, MissingResolutionIsGuessedFromTheWidth) {
  struct Case { int32_t w, h, width, height; };
  const Case cases[] = {
      {1200, 560, 600, 280},  // 200 dpi: the first two comparisons fail
      {1050, 400, 525, 200},  // equidistant from 900 and 1200: 200
      {750, 300, 500, 200},   // equidistant from 600 and 900: 150
      {600, 300, 600, 300},   // 100
      {2400, 300, 800, 100},  // 300
  };
  for (const auto& c : cases) {
    auto page = ChequePage(c.w, c.h, 200);
    page->SetPixelFormat(vcl::pf24bit);
    page->Header()->biXPelsPerMeter = 0;
    page->Header()->biYPelsPerMeter = 0;
    TQC qc;
    qc.Execute(*page, nullptr, "");
    EXPECT_EQ(qc.FMeasuresFront.Width, c.width) << c.w;
    EXPECT_EQ(qc.FMeasuresFront.Height, c.height) << c.w;
  }
  // The size divides by the resolution before multiplying by 100: 401 / 200
  // x 100 lies just above 200.5 in extended precision, 59 / 200 x 100 just
  // below 29.5.
  for (const auto& [w, width] : {std::pair{401, 201}, std::pair{59, 29}, std::pair{1, 0}}) {
    auto narrow = WhitePage(w, 400, 200);
    TQC qc;
    qc.Execute(*narrow, nullptr, "");
    EXPECT_EQ(qc.FMeasuresFront.Width, width) << w;
    EXPECT_EQ(qc.FMeasuresFront.Height, 200) << w;
  }
  // Only the vertical resolution missing: it is taken from the horizontal one.
  auto page = ChequePage(1200, 560, 200);
  page->Header()->biYPelsPerMeter = 0;
  TQC qc;
  qc.Execute(*page, nullptr, "");
  EXPECT_EQ(qc.FMeasuresFront.Height, 280);
}

TEST(Pipeline, SizeThresholdsAreStrictAndZeroSwitchesThemOff) {
  auto page = ChequePage(1200, 560, 200);  // 600 x 280
  struct Case { TPoint lo, hi; int32_t under, over; };
  const Case cases[] = {
      {{600, 280}, {600, 280}, 2, 2},
      {{601, 240}, {700, 320}, 1, 2},
      {{600, 281}, {700, 320}, 1, 2},
      {{600, 240}, {599, 320}, 2, 1},
      {{600, 240}, {700, 279}, 2, 1},
      {{0, 0}, {1, 1}, 0, 1},
      {{0, 1}, {0, 0}, 2, 0},
      {{5000, 5000}, {INT32_MAX, INT32_MAX}, 1, 0},
      {{5000, 5000}, {INT32_MAX, 0}, 1, 1},  // only both at the largest integer switch it off
  };
  for (const auto& c : cases) {
    TQC qc;
    qc.FParameters.MinimumImageThreshold = c.lo;
    qc.FParameters.MaximumImageThreshold = c.hi;
    qc.Execute(*page, nullptr, "");
    EXPECT_EQ(qc.FMeasuresFront.UndersizeImageFlag, c.under) << c.lo.X << "," << c.hi.X;
    EXPECT_EQ(qc.FMeasuresFront.OversizeImageFlag, c.over) << c.lo.X << "," << c.hi.X;
  }
}

// ---- Skew and framing --------------------------------------------------------------

TEST(Pipeline, SkewAtItsThresholdIsNoDefect) {
  auto page = ChequePage(1200, 560, 200);
  TQC probe;
  probe.Execute(*page, nullptr, "");
  const int32_t angle = probe.FMeasuresFront.SkewAngle;
  struct Case { int32_t neg, pos, flag; };
  const Case cases[] = {{angle, angle, 2}, {angle + 1, angle + 1, 1}, {angle - 1, angle - 1, 1}};
  for (const auto& c : cases) {
    TQC qc;
    qc.FParameters.NegativeSkewAngleThreshold = c.neg;
    qc.FParameters.PositiveSkewAngleThreshold = c.pos;
    qc.Execute(*page, nullptr, "");
    EXPECT_EQ(qc.FMeasuresFront.SkewAngle, angle);
    EXPECT_EQ(qc.FMeasuresFront.DocumentSkewFlag, c.flag) << c.neg;
  }
}

TEST(Pipeline, BlackScannerBorderIsOverscan) {
  auto page = ChequePage(1200, 560, 200);
  Black(*page, 0, 0, 19, 559);      // 20 columns at the left: 10 hundredths
  Black(*page, 1170, 0, 1199, 559); // 30 at the right: 15
  TQC qc;
  qc.FParameters.NegativeSkewAngleThreshold = -1500;
  qc.FParameters.PositiveSkewAngleThreshold = 1500;
  qc.Execute(*page, nullptr, "");
  const TMeasuresSet& m = qc.FMeasuresFront;
  EXPECT_EQ(m.LeftEdgeOverscan, 10);
  EXPECT_EQ(m.RightEdgeOverscan, 15);
  EXPECT_EQ(m.TopEdgeOverscan, 0);
  EXPECT_EQ(m.BottomEdgeOverscan, 0);
  EXPECT_EQ(m.FramingErrorFlag, 1);

  // The overscans multiply first: one column is 100 / 200 = 0.5, rounded to 0.
  auto thin = ChequePage(1200, 560, 200);
  Black(*thin, 0, 0, 0, 559);
  TQC one;
  one.Execute(*thin, nullptr, "");
  EXPECT_EQ(one.FMeasuresFront.LeftEdgeOverscan, 0);
  EXPECT_EQ(one.FMeasuresFront.FramingErrorFlag, 2);

  TQC tolerant;
  tolerant.FParameters.MaximumLeftEdgeOverscanThreshold = 10;
  tolerant.FParameters.MaximumRightEdgeOverscanThreshold = 15;
  tolerant.Execute(*page, nullptr, "");
  EXPECT_EQ(tolerant.FMeasuresFront.FramingErrorFlag, 2);
  // The border is cropped away before the fold test: no fold along the sides.
  EXPECT_EQ(tolerant.FMeasuresFront.FoldedEdgesFlag, 2);
  EXPECT_EQ(tolerant.FMeasuresFront.FoldedCornersFlag, 2);
}

TEST(Pipeline, TwoLevelSideIsCleanedUnlessTheAccurateMethodIsChosen) {
  // A 20-column border at the left whose columns 3 to 16 hold white specks
  // in 5 percent of their rows: too white for a border until the clean-up
  // fills the specks.
  auto page = ChequePage(1200, 560, 200);
  Black(*page, 0, 0, 19, 559);
  for (int32_t y = 5; y < 560; y += 20)
    for (int32_t x = 3; x <= 16; x += 2) page->SetPixelValue(x, y, page->GetWhiteValue());
  struct Case { int32_t algo, overscan; };
  const Case cases[] = {{2, 2}, {0, 10}, {1, 10}};  // 3 columns: Round(1.5) = 2; 20 columns: 10
  for (const auto& c : cases) {
    TQC qc;
    qc.FParameters.ThresholdingAlgo = c.algo;
    qc.Execute(*page, nullptr, "");
    EXPECT_EQ(qc.FMeasuresFront.LeftEdgeOverscan, c.overscan) << c.algo;
  }
}

// ---- Streaks --------------------------------------------------------------------------

TEST(Pipeline, HorizontalStreaksAreRunsOfFullBlackRows) {
  // 200 dpi: a row is 0.5 hundredths; rows 0 to 49 and 510 to 559 are not examined.
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> runs;  // first and last row of each full run
    int32_t maxHeight, maxCount, flag;
  };
  const Case cases[] = {
      {"none", {}, 0, 0, 2},
      {"one row with the defaults", {{300, 300}}, 0, 0, 1},
      {"inside the top quarter inch", {{20, 24}}, 0, 0, 2},
      {"inside the bottom quarter inch", {{515, 520}}, 0, 0, 2},
      {"two rows: exactly the height limit", {{300, 301}}, 1, 0, 2},
      {"three rows: over it", {{300, 302}}, 1, 0, 1},
      {"one run, one allowed", {{300, 300}}, 0, 1, 2},
      {"two runs, one allowed", {{200, 200}, {300, 300}}, 0, 1, 1},
  };
  for (const auto& c : cases) {
    auto page = ChequePage(1200, 560, 200);
    for (const auto& [y0, y1] : c.runs) Black(*page, 0, y0, 1199, y1);
    // Level text still gives skew detection a few hundredths of a degree,
    // whose shear would break a one-row streak; a failed detection leaves
    // the page unrotated.
    ScriptedQC qc;
    qc.Script = [](int32_t, TQCStep step) {
      if (step == TQCStep::Skew) throw vcl::EInvalidOp();
    };
    qc.FParameters.MaxStreakHeightThreshold = c.maxHeight;
    qc.FParameters.MaxStreakCountThreshold = c.maxCount;
    qc.Execute(*page, nullptr, "");
    EXPECT_EQ(qc.FMeasuresFront.HorizontalStreakFlag, c.flag) << c.name;
  }
}

// ---- Tone and focus ---------------------------------------------------------------------

TEST(Pipeline, TwoLevelSideReportsItsBlackShare) {
  auto page = ChequePage(1200, 560, 200);
  const int32_t share =
      int32_t(vcl::Round(vcl::Extended(page->CountBlackPixelsPercentage(TRect{0, 0, 1199, 559})) * 100));
  ASSERT_GT(share, 300);
  ASSERT_LT(share, 2000);
  struct Case { int32_t minShare, maxShare, light, dark; };
  const Case cases[] = {
      {share, share, 2, 2}, {share + 1, share + 1, 1, 2}, {share - 1, share - 1, 2, 1}};
  for (const auto& c : cases) {
    TQC qc;
    qc.FParameters.MinimumPercentageBlackPixelThreshold = c.minShare;
    qc.FParameters.MaximumPercentageBlackPixelThreshold = c.maxShare;
    qc.Execute(*page, nullptr, "");
    const TMeasuresSet& m = qc.FMeasuresFront;
    EXPECT_EQ(m.PercentBlackPixels, share);
    EXPECT_EQ(m.ImageTooLightFlag, c.light) << c.minShare;
    EXPECT_EQ(m.ImageTooDarkFlag, c.dark) << c.maxShare;
    EXPECT_EQ(m.PercentBrigthness, 0);
    EXPECT_EQ(m.PercentContrast, 0);
    EXPECT_EQ(m.ImageFocusScore, 0);
    EXPECT_EQ(m.OutOfFocusFlag, 0);
  }
}

TEST(Pipeline, GraySideReportsBrightnessContrastAndFocus) {
  auto page = GrayChequePage(1200, 560, 200);
  double b = 0, k = 0;
  page->CalcContrastAndBrightnessOnChecks(b, k);
  const int32_t brightness = int32_t(vcl::Round(vcl::Extended(b) * 100));
  const int32_t contrast = int32_t(vcl::Round(vcl::Extended(k) * 100));
  const int32_t focus = int32_t(vcl::Round(vcl::Extended(page->CalcFocus()) * 100));
  struct Case {
    const char* name;
    int32_t minB, maxB, minC, minFocus;
    int32_t light, dark, blur;
  };
  const Case cases[] = {
      {"at every threshold", brightness, brightness, contrast, focus, 2, 2, 2},
      {"bright but contrasted", 0, brightness - 1, contrast, focus, 2, 2, 2},
      {"bright and flat", 0, brightness - 1, contrast + 1, focus, 1, 2, 2},
      {"flat but not bright", 0, brightness, contrast + 1, focus, 2, 2, 2},
      {"dark", brightness + 1, 10000, 0, focus, 2, 1, 2},
      {"blurred", 0, 10000, 0, focus + 1, 2, 2, 1},
  };
  for (const auto& c : cases) {
    TQC qc;
    qc.FParameters.MinimumPercentBrigthnessThreshold = c.minB;
    qc.FParameters.MaximumPercentBrigthnessThreshold = c.maxB;
    qc.FParameters.MinimumPercentContrastThreshold = c.minC;
    qc.FParameters.MinimumFocusThreshold = c.minFocus;
    qc.Execute(*page, nullptr, "");
    const TMeasuresSet& m = qc.FMeasuresFront;
    EXPECT_EQ(m.PercentBrigthness, brightness) << c.name;
    EXPECT_EQ(m.PercentContrast, contrast) << c.name;
    EXPECT_EQ(m.ImageFocusScore, focus) << c.name;
    EXPECT_EQ(m.PercentBlackPixels, 0) << c.name;
    EXPECT_EQ(m.ImageTooLightFlag, c.light) << c.name;
    EXPECT_EQ(m.ImageTooDarkFlag, c.dark) << c.name;
    EXPECT_EQ(m.OutOfFocusFlag, c.blur) << c.name;
  }
}

// ---- StopAfterFails ------------------------------------------------------------------------

TEST(Pipeline, StopAfterOneFailLeavesTheLaterFlagsUntested) {
  auto page = ChequePage(1200, 560, 200);
  ScriptedQC qc;
  qc.FParameters.StopAfterFails = 1;
  qc.FParameters.MinimumImageThreshold = {700, 240};  // undersized
  qc.FParameters.MaximumImageThreshold = {500, 200};  // and oversized: not reached
  qc.Execute(*page, page.get(), "");
  const TMeasuresSet& m = qc.FMeasuresFront;
  EXPECT_EQ(m.UndersizeImageFlag, 1);
  EXPECT_EQ(m.Width, 600);
  EXPECT_EQ(m.Height, 280);
  for (const auto& [name, value] : MeasureFields(m))
    if (name != "UndersizeImageFlag" && name != "Width" && name != "Height") {
      EXPECT_EQ(value, 0) << name;
    }
  EXPECT_EQ(qc.StepsOf(1), (std::vector<TQCStep>{TQCStep::Binarisation, TQCStep::Cleaning, TQCStep::Size}));
}

TEST(Pipeline, StopAfterTwoFailsEndsAfterTheSpotNoiseTest) {
  // A black border at the left (framing) and a grid of single-pixel specks (noise).
  auto page = ChequePage(1200, 560, 200);
  Black(*page, 0, 0, 19, 559);
  for (int32_t y = 60; y < 500; y += 8)
    for (int32_t x = 60; x < 1140; x += 8) page->SetPixelValue(x, y, page->GetBlackValue());
  for (int32_t stop : {2, 0, -1}) {
    ScriptedQC qc;
    qc.FParameters.StopAfterFails = stop;
    qc.FParameters.NegativeSkewAngleThreshold = -1500;
    qc.FParameters.PositiveSkewAngleThreshold = 1500;
    qc.FParameters.MaximumPercentageBlackPixelThreshold = 10000;
    TempFile file(20000);
    qc.Execute(*page, page.get(), file.path);
    const TMeasuresSet& m = qc.FMeasuresFront;
    EXPECT_EQ(m.FramingErrorFlag, 1) << stop;
    EXPECT_EQ(m.SpotNoiseFlag, 1) << stop;
    EXPECT_GT(m.AverageSpotNoiseCount, 50) << stop;
    if (stop == 2) {
      for (int32_t flag : {m.HorizontalStreakFlag, m.FoldedCornersFlag, m.FoldedEdgesFlag, m.PiggyBackDocumentFlag,
                           m.ImageTooLightFlag, m.ImageTooDarkFlag, m.BelowCompressedSizeFlag,
                           m.AboveCompressedSizeFlag, m.FrontRearDimensionMismatchFlag, m.CarbonStripFlag})
        EXPECT_EQ(flag, 0);
      EXPECT_EQ(m.CompressedImageSize, 0);
      EXPECT_EQ(qc.StepsOf(1).back(), TQCStep::SpotNoise);
    } else {
      // Not counted: the pass runs to its end.
      EXPECT_EQ(qc.StepsOf(1), WithOtherSide()) << stop;
      EXPECT_EQ(m.CompressedImageSize, 20000) << stop;
      EXPECT_EQ(m.CarbonStripFlag, 2) << stop;
    }
  }
}

TEST(Pipeline, AStopInsideATestKeepsTheMeasuresBeforeItsFlag) {
  auto page = ChequePage(1200, 560, 200);
  TQC probe;
  probe.Execute(*page, nullptr, "");
  TQC qc;
  qc.FParameters.StopAfterFails = 1;
  qc.FParameters.NegativeSkewAngleThreshold = probe.FMeasuresFront.SkewAngle + 1;
  qc.FParameters.PositiveSkewAngleThreshold = probe.FMeasuresFront.SkewAngle + 1;
  qc.Execute(*page, nullptr, "");
  EXPECT_EQ(qc.FMeasuresFront.DocumentSkewFlag, 1);
  EXPECT_EQ(qc.FMeasuresFront.SkewAngle, probe.FMeasuresFront.SkewAngle);
  EXPECT_EQ(qc.FMeasuresFront.FramingErrorFlag, 0);
}

// ---- File size -----------------------------------------------------------------------------

TEST(Pipeline, FileSizeIsJudgedByTheSidesKind) {
  auto mono = ChequePage(1200, 560, 200);
  auto gray = GrayChequePage(1200, 560, 200);
  struct Case { const char* name; bool twoLevel; size_t bytes; int32_t below, above; };
  const Case cases[] = {
      {"bitonal in range", true, 20000, 2, 2},
      {"bitonal small", true, 9999, 1, 2},
      {"bitonal at its minimum", true, 10000, 2, 2},
      {"bitonal large", true, 100001, 2, 1},
      {"gray small for gray", false, 20000, 1, 2},
      {"gray in range", false, 60000, 2, 2},
  };
  for (const auto& c : cases) {
    TempFile file(c.bytes);
    TQC qc;
    qc.Execute(c.twoLevel ? *mono : *gray, nullptr, file.path);
    EXPECT_EQ(qc.FMeasuresFront.CompressedImageSize, int32_t(c.bytes)) << c.name;
    EXPECT_EQ(qc.FMeasuresFront.BelowCompressedSizeFlag, c.below) << c.name;
    EXPECT_EQ(qc.FMeasuresFront.AboveCompressedSizeFlag, c.above) << c.name;
  }
  for (const std::string& missing : {std::string(""), std::string("/nonexistent/dir/cheque.tif")}) {
    TQC qc;
    qc.Execute(*mono, nullptr, missing);
    EXPECT_EQ(qc.FMeasuresFront.CompressedImageSize, 0);
    EXPECT_EQ(qc.FMeasuresFront.BelowCompressedSizeFlag, 0);
    EXPECT_EQ(qc.FMeasuresFront.AboveCompressedSizeFlag, 0);
  }
}

// ---- The other side ---------------------------------------------------------------------------

TEST(Pipeline, DimensionsAreComparedWithTheOtherSide) {
  auto page = ChequePage(1200, 560, 200);  // 600 x 280
  struct Case { const char* name; int32_t w, h, dpi, maxW, maxH, dw, dh, flag; };
  const Case cases[] = {
      {"same", 1200, 560, 200, 0, 0, 0, 0, 2},
      {"wider", 1300, 560, 200, 0, 0, 50, 0, 1},
      {"wider within the limit", 1300, 560, 200, 50, 0, 50, 0, 2},
      {"lower", 1200, 540, 200, 0, 9, 0, 10, 1},
      {"own resolution", 650, 280, 100, 50, 0, 50, 0, 2},
      {"no resolution: this side's", 1300, 560, 0, 0, 0, 50, 0, 1},
  };
  for (const auto& c : cases) {
    auto other = WhitePage(c.w, c.h, c.dpi);
    TQC qc;
    qc.FParameters.MaximumImageWidthDifference = c.maxW;
    qc.FParameters.MaximumImageHeightDifference = c.maxH;
    qc.Execute(*page, other.get(), "");
    EXPECT_EQ(qc.FMeasuresFront.ImageWidthDifferece, c.dw) << c.name;
    EXPECT_EQ(qc.FMeasuresFront.ImageHeightDifference, c.dh) << c.name;
    EXPECT_EQ(qc.FMeasuresFront.FrontRearDimensionMismatchFlag, c.flag) << c.name;
  }
  // No other side: nothing compared.
  TQC alone;
  alone.Execute(*page, nullptr, "");
  EXPECT_EQ(alone.FMeasuresFront.FrontRearDimensionMismatchFlag, 0);
  EXPECT_EQ(alone.FMeasuresFront.CarbonStripFlag, 0);
  EXPECT_EQ(alone.FMeasuresFront.ImageWidthDifferece, 0);
}

TEST(Pipeline, CarbonStripIsADarkBandOnTheOtherSide) {
  // 200 dpi and the default 30 hundredths: bands of 60 rows, from rows
  // 440-499 up to rows 60-119, over columns 120 to 1080.
  auto page = ChequePage(1200, 560, 200);
  struct Case { const char* name; TRect band; int32_t flag; };
  const Case cases[] = {
      {"white", {0, 0, 0, 0}, 2},
      {"full band in the middle", {0, 250, 1199, 330}, 1},
      {"band inside the middle columns", {200, 300, 1000, 380}, 1},
      {"band of 40 rows: at most two thirds of a band", {0, 300, 1199, 339}, 1},
      {"band of 30 rows: half a band", {0, 300, 1199, 329}, 2},
      {"only within 60 rows of the bottom", {0, 500, 1199, 559}, 2},
      {"only within 60 rows of the top", {0, 0, 1199, 59}, 2},
      {"only beside the middle columns", {0, 200, 110, 400}, 2},
  };
  for (const auto& c : cases) {
    auto other = fixtures::Gray(1200, 560, [](int32_t, int32_t) { return 240; });
    other->SetXResolution(200);
    other->SetYResolution(200);
    if (c.band.Right > 0) other->FillRect(c.band, 0);
    TQC qc;
    qc.Execute(*page, other.get(), "");
    EXPECT_EQ(qc.FMeasuresFront.CarbonStripFlag, c.flag) << c.name;
  }
  // A band height of 0 makes the first share 0 / 0: the test is untested.
  auto other = fixtures::Gray(1200, 560, [](int32_t, int32_t) { return 240; });
  other->SetXResolution(200);
  other->SetYResolution(200);
  TQC qc;
  qc.FParameters.MinimumHeightCarbonStriptThreshold = 0;
  qc.Execute(*page, other.get(), "");
  EXPECT_EQ(qc.FMeasuresFront.CarbonStripFlag, 0);
  EXPECT_EQ(qc.FMeasuresFront.FrontRearDimensionMismatchFlag, 2);
}

// ---- Odd sides: uniform pages, odd header resolutions, speck fields ----------------

namespace {

enum class Tone { White, Black, Gray };

// A uniform side as a scanner gives it: 8-bit gray (white 255, black 0,
// gray 128) or, for the two-level kinds, 1-bit.
std::unique_ptr<TDIB> UniformSide(Tone tone, vcl::TPixelFormat pf, int32_t w = 600, int32_t h = 280,
                                  int32_t dpi = 100) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf, dpi, dpi);
  uint32_t v = 0;
  if (pf == vcl::pf1bit)
    v = uint32_t(tone == Tone::Black ? d->GetBlackValue() : d->GetWhiteValue());
  else if (pf == vcl::pf8bit)
    v = tone == Tone::White ? 255 : tone == Tone::Black ? 0 : 128;
  else
    v = (tone == Tone::White ? 255u : tone == Tone::Black ? 0u : 128u) * 0x010101u;
  d->FillRect(TRect{0, 0, w - 1, h - 1}, v);
  return d;
}

const char* Name(Tone t) { return t == Tone::White ? "white" : t == Tone::Black ? "black" : "gray"; }


}  // namespace

TEST(Pipeline, UniformSidesGetAFullReportWithoutSkew) {
  // Blank white, blank black and uniform gray sides, as 8-bit gray, colour
  // and (white and black) 1-bit scans, under every binarisation: the pass
  // runs to its end (the file-size flags are its last ones), finds no skew
  // and so no deskew wedges.
  TempFile file(5000);
  for (int32_t algo : {2, 1, 0})
    for (Tone tone : {Tone::White, Tone::Black, Tone::Gray})
      for (vcl::TPixelFormat pf : {vcl::pf8bit, vcl::pf24bit, vcl::pf1bit}) {
        if (pf == vcl::pf1bit && tone == Tone::Gray) continue;
        if (algo != 2 && pf != vcl::pf8bit) continue;  // the other methods differ in binarisation only
        SCOPED_TRACE(std::string(Name(tone)) + " pf " + std::to_string(int(pf)) + " algo " + std::to_string(algo));
        auto side = UniformSide(tone, pf);
        TQC qc;
        qc.FParameters.ThresholdingAlgo = algo;
        ASSERT_NO_THROW(qc.Execute(*side, nullptr, file.path));
        const TMeasuresSet& m = qc.FMeasuresFront;
        EXPECT_EQ(m.SkewAngle, 0);
        EXPECT_EQ(m.DocumentSkewFlag, kFlagPassed);
        EXPECT_EQ(m.Width, 600);
        EXPECT_EQ(m.Height, 280);
        EXPECT_NE(m.SpotNoiseFlag, kFlagUntested);
        EXPECT_NE(m.HorizontalStreakFlag, kFlagUntested);
        EXPECT_NE(m.FoldedCornersFlag, kFlagUntested);
        EXPECT_EQ(m.CompressedImageSize, 5000);
        EXPECT_NE(m.BelowCompressedSizeFlag, kFlagUntested);
        EXPECT_NE(m.AboveCompressedSizeFlag, kFlagUntested);
        if (tone == Tone::White) {
          // Nothing on the page: no border, no fold, no streak.
          EXPECT_EQ(m.FramingErrorFlag, kFlagPassed);
          EXPECT_EQ(m.FoldedCornersFlag, kFlagPassed);
          EXPECT_EQ(m.HorizontalStreakFlag, kFlagPassed);
        }
      }
}

TEST(Pipeline, UniformBackSidesGetAFullReportWithoutSkew) {
  TempFile file(7000);
  for (Tone tone : {Tone::White, Tone::Black, Tone::Gray})
    for (vcl::TPixelFormat pf : {vcl::pf8bit, vcl::pf24bit, vcl::pf1bit}) {
      if (pf == vcl::pf1bit && tone == Tone::Gray) continue;
      SCOPED_TRACE(std::string(Name(tone)) + " pf " + std::to_string(int(pf)));
      auto front = GrayChequePage(600, 280, 100);
      auto back = UniformSide(tone, pf);
      TQC qc;  // the accurate binarisation, as a new user has it
      ASSERT_EQ(qc.FParameters.ThresholdingAlgo, 2);
      qc.FParameters.ProcessBackAlso = 1;
      ASSERT_NO_THROW(qc.Execute(*front, back.get(), file.path));
      EXPECT_EQ(qc.FMeasuresBack.SkewAngle, 0);
      for (const TMeasuresSet* m : {&qc.FMeasuresFront, &qc.FMeasuresBack}) {
        EXPECT_EQ(m->DocumentSkewFlag, kFlagPassed);
        EXPECT_EQ(m->CompressedImageSize, 7000);
        EXPECT_NE(m->FrontRearDimensionMismatchFlag, kFlagUntested);
        EXPECT_NE(m->FoldedCornersFlag, kFlagUntested);
      }
      EXPECT_EQ(qc.FMeasuresBack.Width, 600);
      EXPECT_EQ(qc.FMeasuresFront.ImageWidthDifferece, 0);
    }
}

namespace {

// A blank 8-bit side of 600 x 280 at 100 dpi: one level, or levels Lo..Hi
// drawn evenly by a fixed sequence.
std::unique_ptr<TDIB> BlankSide(int32_t lo, int32_t hi) {
  auto d = std::make_unique<TDIB>();
  d->New(600, 280, vcl::pf8bit, 100, 100);
  uint32_t seed = 7;
  for (int32_t y = 0; y < 280; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int32_t x = 0; x < 600; ++x) {
      seed = seed * 1664525u + 1013904223u;
      row[x] = uint8_t(lo + int32_t((seed >> 16) % uint32_t(hi - lo + 1)));
    }
  }
  return d;
}

// The side's report, assessed alone (as the front) or as the back of a
// clean gray cheque.
std::map<std::string, int32_t> BlankSideReport(const TDIB& side, int32_t algo, bool asBack) {
  TQC qc;
  qc.FParameters.ThresholdingAlgo = algo;
  if (!asBack) {
    qc.Execute(side, nullptr, "");
    return AsMap(qc.FMeasuresFront);
  }
  auto front = GrayChequePage(600, 280, 100);
  qc.FParameters.ProcessBackAlso = 1;
  qc.Execute(*front, &side, "");
  auto r = AsMap(qc.FMeasuresBack);
  // Measured against the front, not on the side alone.
  for (const char* n : {"FrontRearDimensionMismatchFlag", "CarbonStripFlag"}) r.erase(n);
  return r;
}

}  // namespace

TEST(Pipeline, BlankSidesReadAsTheirToneUnderEveryBinarisation) {
  // A blank side of one level, or of the two top levels, has nothing to
  // split: every binarisation reads it white when it is bright and black
  // when it is dark, and reports it alike.
  struct Case {
    const char* name;
    int32_t lo, hi;
    bool white;
  } cases[] = {{"uniform 0", 0, 0, false},       {"uniform 30", 30, 30, false}, {"uniform 128", 128, 128, true},
               {"uniform 200", 200, 200, true},  {"uniform 255", 255, 255, true},
               {"noise 254..255", 254, 255, true}};
  for (const Case& c : cases)
    for (bool asBack : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (asBack ? " as the back" : " alone"));
      auto side = BlankSide(c.lo, c.hi);
      const auto otsu = BlankSideReport(*side, 1, asBack);
      EXPECT_EQ(BlankSideReport(*side, 2, asBack), otsu);
      EXPECT_EQ(BlankSideReport(*side, 0, asBack), otsu);
      EXPECT_EQ(otsu.at("SkewAngle"), 0);
      EXPECT_EQ(otsu.at("SpotNoiseFlag"), kFlagPassed);
      const int32_t flag = c.white ? kFlagPassed : kFlagDefect;
      EXPECT_EQ(otsu.at("FramingErrorFlag"), flag);
      EXPECT_EQ(otsu.at("HorizontalStreakFlag"), flag);
      EXPECT_EQ(otsu.at("PiggyBackDocumentFlag"), flag);
      // A black page is all overscan.
      EXPECT_EQ(otsu.at("LeftEdgeOverscan"), c.white ? 0 : 600);
      EXPECT_EQ(otsu.at("TopEdgeOverscan"), c.white ? 0 : 280);
    }
}

TEST(Pipeline, NearWhiteNoiseOfSixLevelsKeepsItsAccurateBinarisation) {
  // Levels 250..255 have a least-squares split (253): the accurate setting
  // spreads and binarises that page as it always has, into specks that the
  // other settings, which find no split there, do not see.
  auto side = BlankSide(250, 255);
  for (bool asBack : {false, true}) {
    SCOPED_TRACE(asBack ? "as the back" : "alone");
    const auto otsu = BlankSideReport(*side, 1, asBack);
    EXPECT_EQ(BlankSideReport(*side, 0, asBack), otsu);
    EXPECT_EQ(otsu.at("SpotNoiseFlag"), kFlagPassed);
    EXPECT_EQ(otsu.at("AverageSpotNoiseCount"), 0);
    const auto accurate = BlankSideReport(*side, 2, asBack);
    EXPECT_EQ(accurate.at("AverageSpotNoiseCount"), 141);
    EXPECT_EQ(accurate.at("SpotNoiseFlag"), kFlagDefect);
    EXPECT_EQ(accurate.at("SkewAngle"), -6);
    for (const char* n : {"FramingErrorFlag", "HorizontalStreakFlag", "PiggyBackDocumentFlag"}) {
      EXPECT_EQ(otsu.at(n), kFlagPassed) << n;
      EXPECT_EQ(accurate.at(n), kFlagPassed) << n;
    }
  }
}

TEST(Pipeline, HeaderResolutionOfZeroOrBelowIsGuessedFromTheWidth) {
  // A BMP with negative pixels per metre or a JPEG whose density reads
  // negative: no resolution, the width guess (100 dpi for 600 columns), and
  // a pass that stays inside its buffers, on either side.
  struct Case { int32_t xppm, yppm, algo; };
  const Case cases[] = {{-3937, -3937, 2}, {-3937, -3937, 1}, {-3937, -3937, 0}, {-3937, 3937, 2},
                        {3937, -3937, 2},  {0, -1, 2},        {INT32_MIN, INT32_MIN, 2}, {-19, 0, 2}};
  for (const Case& c : cases)
    for (int32_t kind = 0; kind < 3; ++kind) {
      // Every kind of side (1-bit, gray, colour) for the first header, gray for the others.
      if (&c != &cases[0] && kind != 1) continue;
      SCOPED_TRACE(std::to_string(c.xppm) + " x " + std::to_string(c.yppm) + " algo " + std::to_string(c.algo) +
                   " kind " + std::to_string(kind));
      auto page = kind == 0 ? ChequePage(600, 280, 100) : GrayChequePage(600, 280, 100);
      if (kind == 2) page->SetPixelFormat(vcl::pf24bit);
      page->Header()->biXPelsPerMeter = c.xppm;
      page->Header()->biYPelsPerMeter = c.yppm;
      auto back = ChequePage(600, 280, 100);
      back->Header()->biXPelsPerMeter = c.xppm;
      back->Header()->biYPelsPerMeter = c.yppm;
      TQC qc;
      qc.FParameters.ProcessBackAlso = 1;
      qc.FParameters.ThresholdingAlgo = c.algo;
      ASSERT_NO_THROW(qc.Execute(*page, back.get(), ""));
      for (const TMeasuresSet* m : {&qc.FMeasuresFront, &qc.FMeasuresBack}) {
        EXPECT_EQ(m->Width, 600);
        EXPECT_EQ(m->Height, 280);
        EXPECT_EQ(m->HorizontalStreakFlag, kFlagPassed);
        EXPECT_EQ(m->SpotNoiseFlag, kFlagPassed);
        EXPECT_EQ(m->FrontRearDimensionMismatchFlag, kFlagPassed);
        EXPECT_EQ(m->CarbonStripFlag, kFlagPassed);
      }
    }
}

TEST(Pipeline, ExtremeHeaderResolutionsStayInsideTheBuffers) {
  // Resolutions a header can hold but no scanner gives: 1 dpi and the
  // largest pixels per metre. The tests may find nothing sensible, but every
  // one of them runs without reading outside an image or a buffer.
  for (int32_t ppm : {39, 40, INT32_MAX})
    for (bool gray : {false, true}) {
      SCOPED_TRACE(std::to_string(ppm) + (gray ? " gray" : " 1-bit"));
      auto page = gray ? GrayChequePage(400, 200, 200) : ChequePage(400, 200, 200);
      page->Header()->biXPelsPerMeter = ppm;
      page->Header()->biYPelsPerMeter = ppm;
      TQC qc;
      qc.FParameters.ProcessBackAlso = 1;
      ASSERT_NO_THROW(qc.Execute(*page, page.get(), ""));
      EXPECT_EQ(qc.FMeasuresFront.DocumentSkewFlag, kFlagPassed);
    }
}

TEST(Pipeline, ASpeckFieldBeyond32BitProductsIsSpotNoise) {
  // 40,000 specks at 300 dpi: count x 300 x 300 is 3.6 billion, past 32 bits.
  auto page = WhitePage(760, 760, 300);
  for (int32_t i = 0; i < 40000; ++i) {
    const int32_t x = 80 + 3 * (i % 200), y = 80 + 3 * (i / 200);
    page->SetPixelValue(x, y, page->GetBlackValue());
  }
  TQC qc;
  qc.Execute(*page, nullptr, "");
  EXPECT_EQ(qc.FMeasuresFront.AverageSpotNoiseCount, 6233);  // 3.6e9 / (760 x 760)
  EXPECT_EQ(qc.FMeasuresFront.SpotNoiseFlag, kFlagDefect);
}
