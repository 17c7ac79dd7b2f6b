// Settings and measure sets of the quality engine.
//
//   TParameters::TParameters   the built-in defaults
//   TMeasuresSet::Clear        every measure and flag to 0, zone lists emptied
#include "IQACore.h"

namespace iqa {

// Every start begins from these: the settings are kept in memory only.
TParameters::TParameters()
    : LeftMargin(25),
      TopMargin(25),
      RightMargin(25),
      BottomMargin(25),
      MinimumImageThreshold{600, 240},
      MaximumImageThreshold{700, 320},
      MaximumLeftEdgeOverscanThreshold(0),
      MaximumRightEdgeOverscanThreshold(0),
      MaximumTopEdgeOverscanThreshold(0),
      MaximumBottomEdgeOverscanThreshold(0),
      MaximumTopLeftCornerFoldThreshold{30, 30},
      MaximumTopRightCornerFoldThreshold{30, 30},
      MaximumBottomLeftCornerFoldThreshold{30, 30},
      MaximumBottomRightCornerFoldThreshold{30, 30},
      MaximumTopBorderFoldThreshod{30, 30},
      MaximumBottomBorderFoldThreshod{30, 30},
      MaximumRightBorderFoldThreshod{30, 30},
      MaximumLeftBorderFoldThreshod{30, 30},
      NegativeSkewAngleThreshold(-50),
      PositiveSkewAngleThreshold(50),
      MinimumPercentageBlackPixelThreshold(300),
      MaximumPercentageBlackPixelThreshold(2000),
      MinimumPercentBrigthnessThreshold(7000),
      MaximumPercentBrigthnessThreshold(9000),
      MinimumPercentContrastThreshold(2500),
      MaximumSpotNoiseCountThreshold(50),
      MinimumFocusThreshold(5000),
      MinimumBitonalCompressedImageSizeThreshold(10000),
      MaximumBitonalCompressedImageSizeThreshold(100000),
      MinimumGraylevelCompressedImageSizeThreshold(50000),
      MaximumGraylevelCompressedImageSizeThreshold(500000),
      MaximumImageWidthDifference(0),
      MaximumImageHeightDifference(0),
      ProcessBackAlso(0),
      ThresholdingAlgo(2),
      MinimumHeightCarbonStriptThreshold(30),
      MaxStreakHeightThreshold(0),
      MaxStreakCountThreshold(0),
      ReportAllZones(0),
      StopAfterFails(0) {}

// ExecuteInternal calls this before its first step, so a reused set carries nothing over from an
// earlier side. Whatever the pass doesn't reach, because StopAfterFails ended it or a test didn't
// apply, keeps the 0 given here, which in a flag means untested.
void TMeasuresSet::Clear() {
  UndersizeImageFlag = 0;
  OversizeImageFlag = 0;
  // Hundredths of an inch: 1200 pixels at 200 dpi give 600, which just meets the default minimum
  // width.
  Width = 0;
  Height = 0;
  FramingErrorFlag = 0;
  LeftEdgeOverscan = 0;
  RightEdgeOverscan = 0;
  TopEdgeOverscan = 0;
  BottomEdgeOverscan = 0;
  FoldedCornersFlag = 0;
  FoldedEdgesFlag = 0;
  // If the folds step throws, its guard resets only the flags, so corners and zones are not
  // cleared a second time there.
  TopLeftFoldedCorner = TPoint{};
  TopRightFoldedCorner = TPoint{};
  BottomLeftFoldedCorner = TPoint{};
  BottomRightFoldedCorner = TPoint{};
  TopEdgeFoldedZone.Clear();
  BottomEdgeFoldedZone.Clear();
  RightEdgeFoldedZone.Clear();
  LeftEdgeFoldedZone.Clear();
  DocumentSkewFlag = 0;
  // Hundredths of a degree: 0.5 degrees is stored as 50 and still passes the default limit of 50.
  SkewAngle = 0;
  PiggyBackDocumentFlag = 0;
  ImageTooLightFlag = 0;
  ImageTooDarkFlag = 0;
  // A two-level side fills only PercentBlackPixels; other sides fill brightness, contrast and
  // focus score instead, so the unused measures stay 0.
  PercentBrigthness = 0;
  PercentContrast = 0;
  PercentBlackPixels = 0;
  SpotNoiseFlag = 0;
  AverageSpotNoiseCount = 0;
  OutOfFocusFlag = 0;
  ImageFocusScore = 0;
  HorizontalStreakFlag = 0;
  BelowCompressedSizeFlag = 0;
  AboveCompressedSizeFlag = 0;
  // Stays 0, with both size flags untested, when the file name is empty or names no file.
  CompressedImageSize = 0;
  FrontRearDimensionMismatchFlag = 0;
  CarbonStripFlag = 0;
  // Both differences are set only when another side is given; without one, 0 doesn't mean the
  // sizes match.
  ImageWidthDifferece = 0;
  ImageHeightDifference = 0;
}

}  // namespace iqa
