// The whole assessment on real cheque scans: front and back read from the
// shared test images, every binarisation, every test reached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DIBUnit.h"
#include "TestSupport.h"
#include "iqa/IQACore.h"

using namespace newvcl32;
using namespace iqa;

namespace {

std::vector<int32_t> Flags(const TMeasuresSet& m) {
  return {m.UndersizeImageFlag,     m.OversizeImageFlag,       m.FramingErrorFlag,       m.FoldedCornersFlag,
          m.FoldedEdgesFlag,        m.DocumentSkewFlag,        m.PiggyBackDocumentFlag,  m.ImageTooLightFlag,
          m.ImageTooDarkFlag,       m.SpotNoiseFlag,           m.OutOfFocusFlag,         m.HorizontalStreakFlag,
          m.BelowCompressedSizeFlag, m.AboveCompressedSizeFlag, m.FrontRearDimensionMismatchFlag,
          m.CarbonStripFlag};
}

int32_t Hundredths(uint32_t pixels, int32_t dpi) { return int32_t(Round(Extended(pixels) / dpi * 100)); }

}  // namespace

// Flags in the order of Flags(): 1 a defect, 2 passed, 0 not tested.
TEST(RealCheques, BitonalFrontAndBackReachEveryTest) {
  struct Case {
    const char* front;
    const char* back;
    // Focus is not measured on two-level scans; the files of a few
    // kilobytes are all below the least compressed size.
    std::vector<int32_t> frontFlags, backFlags;
  };
  const Case cases[] = {
      {"cheques/moov_check_front_g4_200dpi.tif", "cheques/moov_check_back_g4_200dpi.tif",
       {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 1, 2, 2, 2},
       {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 1, 2, 2, 2}},
      // The back of this one is too light.
      {"cheques/x9item_check1_F.tif", "cheques/x9item_check1_R.tif",
       {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 1, 2, 2, 2},
       {2, 2, 2, 2, 2, 2, 2, 1, 2, 2, 0, 2, 1, 2, 2, 2}},
      // Oversize on both sides, the back too light.
      {"cheques/x9item_check10_F.tif", "cheques/x9item_check10_R.tif",
       {2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 0, 2, 1, 2, 2, 2},
       {2, 1, 2, 2, 2, 2, 2, 1, 2, 2, 0, 2, 1, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front);
    TDIB front, back;
    front.LoadFromFile(TestDataPath(c.front));
    back.LoadFromFile(TestDataPath(c.back));
    ASSERT_EQ(front.BitCount(), 1);
    TQC qc;
    qc.FParameters.ProcessBackAlso = 1;
    qc.FParameters.StopAfterFails = 0;
    qc.Execute(front, &back, TestDataPath(c.front));
    EXPECT_EQ(Flags(qc.FMeasuresFront), c.frontFlags);
    EXPECT_EQ(Flags(qc.FMeasuresBack), c.backFlags);
    // Nothing was cropped before the size test: the size is the scan's.
    EXPECT_EQ(qc.FMeasuresFront.Width, Hundredths(front.Width(), front.XResolution()));
    EXPECT_EQ(qc.FMeasuresFront.Height, Hundredths(front.Height(), front.YResolution()));
    EXPECT_GT(qc.FMeasuresFront.CompressedImageSize, 0);
  }
}

TEST(RealCheques, ColourPhotosUnderEachBinarisation) {
  // Photos of a megabyte are oversize and above the greatest compressed
  // size; without a back side the two front/back tests are not run. Only
  // the third binarisation finds spot noise on the first photo.
  const std::vector<int32_t> usual = {2, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 0, 0};
  std::vector<int32_t> spotty = usual;
  spotty[9] = 1;
  struct Case {
    const char* file;
    std::vector<int32_t> flags[3];  // by binarisation method
  };
  const Case cases[] = {
      {"cheques/idrbt_cheque_083654.jpg", {usual, usual, spotty}},
      {"cheques/wikimedia_sri_check_with_micr.jpg", {usual, usual, usual}},
  };
  for (const Case& c : cases) {
    TDIB front;
    front.LoadFromFile(TestDataPath(c.file));
    for (int32_t method : {0, 1, 2}) {
      SCOPED_TRACE(std::string(c.file) + " method " + std::to_string(method));
      TQC qc;
      qc.FParameters.ThresholdingAlgo = method;
      qc.FParameters.StopAfterFails = 0;
      qc.Execute(front, nullptr, TestDataPath(c.file));
      EXPECT_EQ(Flags(qc.FMeasuresFront), c.flags[method]);
      EXPECT_GT(qc.FMeasuresFront.PercentBrigthness, 0);
    }
  }
}

// The front of a bitonal and of a colour cheque under the defaults: the
// measures as the engine gave them before its hot operations (skew vote,
// components, error spreading) were tuned for speed.
TEST(RealCheques, FrontMeasuresAsBeforeTheSpeedWork) {
  struct Case {
    const char* file;
    int32_t width, height, skew, black, brightness, contrast, spots, focus;
  } const cases[] = {
      {"cheques/moov_check_front_g4_200dpi.tif", 600, 275, -12, 1369, 0, 0, 1, 0},
      {"cheques/idrbt_cheque_100828.jpg", 796, 364, -12, 0, 8895, 2994, 21, 6732},
  };
  for (const Case& c : cases) {
    TDIB d;
    d.LoadFromFile(TestDataPath(c.file));
    TQC qc;
    qc.Execute(d, nullptr, TestDataPath(c.file));
    const TMeasuresSet& m = qc.FMeasuresFront;
    EXPECT_EQ(m.Width, c.width) << c.file;
    EXPECT_EQ(m.Height, c.height) << c.file;
    EXPECT_EQ(m.SkewAngle, c.skew) << c.file;
    EXPECT_EQ(m.PercentBlackPixels, c.black) << c.file;
    EXPECT_EQ(m.PercentBrigthness, c.brightness) << c.file;
    EXPECT_EQ(m.PercentContrast, c.contrast) << c.file;
    EXPECT_EQ(m.AverageSpotNoiseCount, c.spots) << c.file;
    EXPECT_EQ(m.ImageFocusScore, c.focus) << c.file;
  }
}
