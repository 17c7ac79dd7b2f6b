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

TEST(RealCheques, BitonalFrontAndBackReachEveryTest) {
  const std::pair<const char*, const char*> pairs[] = {
      {"cheques/moov_check_front_g4_200dpi.tif", "cheques/moov_check_back_g4_200dpi.tif"},
      {"cheques/x9item_check1_F.tif", "cheques/x9item_check1_R.tif"},
      {"cheques/x9item_check10_F.tif", "cheques/x9item_check10_R.tif"},
  };
  for (const auto& [frontFile, backFile] : pairs) {
    TDIB front, back;
    front.LoadFromFile(TestDataPath(frontFile));
    back.LoadFromFile(TestDataPath(backFile));
    ASSERT_EQ(front.BitCount(), 1) << frontFile;
    TQC qc;
    qc.FParameters.ProcessBackAlso = 1;
    qc.FParameters.StopAfterFails = 0;
    qc.Execute(front, &back, TestDataPath(frontFile));
    for (const TMeasuresSet* m : {&qc.FMeasuresFront, &qc.FMeasuresBack}) {
      const std::vector<int32_t> flags = Flags(*m);
      // Focus is not measured on two-level scans.
      for (size_t i = 0; i < flags.size(); ++i)
        if (i == 10) {
          EXPECT_EQ(flags[i], 0) << frontFile;
        } else {
          EXPECT_TRUE(flags[i] == 1 || flags[i] == 2) << frontFile << " flag " << i;
        }
    }
    // Nothing was cropped before the size test: the size is the scan's.
    EXPECT_EQ(qc.FMeasuresFront.Width, Hundredths(front.Width(), front.XResolution())) << frontFile;
    EXPECT_EQ(qc.FMeasuresFront.Height, Hundredths(front.Height(), front.YResolution())) << frontFile;
    EXPECT_GT(qc.FMeasuresFront.CompressedImageSize, 0) << frontFile;
  }
}

TEST(RealCheques, ColourPhotosUnderEachBinarisation) {
  for (const char* file : {"cheques/idrbt_cheque_083654.jpg", "cheques/wikimedia_sri_check_with_micr.jpg"}) {
    TDIB front;
    front.LoadFromFile(TestDataPath(file));
    for (int32_t method : {0, 1, 2}) {
      TQC qc;
      qc.FParameters.ThresholdingAlgo = method;
      qc.FParameters.StopAfterFails = 0;
      qc.Execute(front, nullptr, TestDataPath(file));
      const std::vector<int32_t> flags = Flags(qc.FMeasuresFront);
      // Without a back side the two front/back tests are not run.
      for (size_t i = 0; i + 2 < flags.size(); ++i)
        EXPECT_TRUE(flags[i] == 1 || flags[i] == 2) << file << " method " << method << " flag " << i;
      EXPECT_EQ(flags[14], 0);
      EXPECT_EQ(flags[15], 0);
      EXPECT_GT(qc.FMeasuresFront.PercentBrigthness, 0) << file;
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
