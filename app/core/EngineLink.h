// The program's one way to the quality engine: TQC, TParameters and
// TMeasuresSet of iqa/IQACore.h. Until the engine is part of the tree, a
// stand-in with the same fields and defaults lets the program build and run;
// its Execute refuses, so the window shows that message instead of a report.
#pragma once

#if __has_include("iqa/IQACore.h")
#include "iqa/IQACore.h"
#define CHEQUEIQA_HAS_ENGINE 1
#else
#define CHEQUEIQA_HAS_ENGINE 0

#include <cstdint>
#include <string>

#include "DIBUnit.h"

namespace iqa {

using newvcl32::TBlobList;
using newvcl32::TDIB;
using vcl::TPoint;

class TParameters {
public:
  int32_t LeftMargin = 25;
  int32_t TopMargin = 25;
  int32_t RightMargin = 25;
  int32_t BottomMargin = 25;
  TPoint MinimumImageThreshold{600, 240};
  TPoint MaximumImageThreshold{700, 320};
  int32_t MaximumLeftEdgeOverscanThreshold = 0;
  int32_t MaximumRightEdgeOverscanThreshold = 0;
  int32_t MaximumTopEdgeOverscanThreshold = 0;
  int32_t MaximumBottomEdgeOverscanThreshold = 0;
  TPoint MaximumTopLeftCornerFoldThreshold{30, 30};
  TPoint MaximumTopRightCornerFoldThreshold{30, 30};
  TPoint MaximumBottomLeftCornerFoldThreshold{30, 30};
  TPoint MaximumBottomRightCornerFoldThreshold{30, 30};
  TPoint MaximumTopBorderFoldThreshod{30, 30};
  TPoint MaximumBottomBorderFoldThreshod{30, 30};
  TPoint MaximumRightBorderFoldThreshod{30, 30};
  TPoint MaximumLeftBorderFoldThreshod{30, 30};
  int32_t NegativeSkewAngleThreshold = -50;
  int32_t PositiveSkewAngleThreshold = 50;
  int32_t MinimumPercentageBlackPixelThreshold = 300;
  int32_t MaximumPercentageBlackPixelThreshold = 2000;
  int32_t MinimumPercentBrigthnessThreshold = 7000;
  int32_t MaximumPercentBrigthnessThreshold = 9000;
  int32_t MinimumPercentContrastThreshold = 2500;
  int32_t MaximumSpotNoiseCountThreshold = 50;
  int32_t MinimumFocusThreshold = 5000;
  int32_t MinimumBitonalCompressedImageSizeThreshold = 10000;
  int32_t MaximumBitonalCompressedImageSizeThreshold = 100000;
  int32_t MinimumGraylevelCompressedImageSizeThreshold = 50000;
  int32_t MaximumGraylevelCompressedImageSizeThreshold = 500000;
  int32_t MaximumImageWidthDifference = 0;
  int32_t MaximumImageHeightDifference = 0;
  int32_t ProcessBackAlso = 0;
  int32_t ThresholdingAlgo = 2;
  int32_t MinimumHeightCarbonStriptThreshold = 30;
  int32_t MaxStreakHeightThreshold = 0;
  int32_t MaxStreakCountThreshold = 0;
  int32_t ReportAllZones = 0;
  int32_t StopAfterFails = 0;
};

class TMeasuresSet {
public:
  int32_t UndersizeImageFlag = 0;
  int32_t OversizeImageFlag = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FramingErrorFlag = 0;
  int32_t LeftEdgeOverscan = 0;
  int32_t RightEdgeOverscan = 0;
  int32_t TopEdgeOverscan = 0;
  int32_t BottomEdgeOverscan = 0;
  int32_t FoldedCornersFlag = 0;
  int32_t FoldedEdgesFlag = 0;
  TPoint TopLeftFoldedCorner;
  TPoint TopRightFoldedCorner;
  TPoint BottomLeftFoldedCorner;
  TPoint BottomRightFoldedCorner;
  TBlobList TopEdgeFoldedZone;
  TBlobList BottomEdgeFoldedZone;
  TBlobList RightEdgeFoldedZone;
  TBlobList LeftEdgeFoldedZone;
  int32_t DocumentSkewFlag = 0;
  int32_t SkewAngle = 0;
  int32_t PiggyBackDocumentFlag = 0;
  int32_t ImageTooLightFlag = 0;
  int32_t ImageTooDarkFlag = 0;
  int32_t PercentBrigthness = 0;
  int32_t PercentContrast = 0;
  int32_t PercentBlackPixels = 0;
  int32_t SpotNoiseFlag = 0;
  int32_t AverageSpotNoiseCount = 0;
  int32_t OutOfFocusFlag = 0;
  int32_t ImageFocusScore = 0;
  int32_t HorizontalStreakFlag = 0;
  int32_t BelowCompressedSizeFlag = 0;
  int32_t AboveCompressedSizeFlag = 0;
  int32_t CompressedImageSize = 0;
  int32_t FrontRearDimensionMismatchFlag = 0;
  int32_t CarbonStripFlag = 0;
  int32_t ImageWidthDifferece = 0;
  int32_t ImageHeightDifference = 0;
};

class TQC {
public:
  virtual ~TQC() = default;
  TParameters FParameters;
  TMeasuresSet FMeasuresFront;
  TMeasuresSet FMeasuresBack;
  void Execute(const TDIB&, const TDIB*, const std::string&) {
    throw vcl::Exception("The quality engine is not part of this build");
  }
};

}  // namespace iqa
#endif
