// The cheque quality engine (unit IQACore).
//
//   TParameters              the thresholds and options of the quality tests (parameters.cpp)
//   TMeasuresSet             the measures and defect flags of one cheque side (parameters.cpp)
//   TQC                      the engine: owns one TParameters and two TMeasuresSet
//     Execute                one cheque: both passes and the front/back reconciliation,
//                            each side judged by its own file's size (engine.cpp)
//     ExecuteInternal        the pass over one side (pipeline.cpp)
//     GetMeasure(Name), SetParameter, GetParameter   numbered access (measures_access.cpp)
//   MinAreaPoint, UpdateFoldedCornersFlag, UpdateFoldedEdgesFlag   fold flags (engine.cpp)
//
// Units: lengths in hundredths of an inch, angles in hundredths of a degree,
// percentages in hundredths of a percent; file sizes in bytes, counts plain.
// A flag reads 0 = untested, 1 = defect present, 2 = defect absent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "DIBUnit.h"

namespace iqa {

using newvcl32::TBlobList;
using newvcl32::TDIB;
using vcl::TPoint;

// Defect flag values.
constexpr int32_t kFlagUntested = 0;
constexpr int32_t kFlagDefect = 1;
constexpr int32_t kFlagPassed = 2;

// Settings of the quality tests; every field is read and written directly.
// A new object holds the built-in defaults.
class TParameters {
public:
  TParameters();
  virtual ~TParameters() = default;

  int32_t LeftMargin;  // the four margins are read by no test
  int32_t TopMargin;
  int32_t RightMargin;
  int32_t BottomMargin;
  TPoint MinimumImageThreshold;  // X = width, Y = height; (0, 0) switches the test off
  TPoint MaximumImageThreshold;  // (0, 0) or both INT32_MAX switch the test off
  int32_t MaximumLeftEdgeOverscanThreshold;
  int32_t MaximumRightEdgeOverscanThreshold;
  int32_t MaximumTopEdgeOverscanThreshold;
  int32_t MaximumBottomEdgeOverscanThreshold;
  // Corners: X along the horizontal edge, Y along the vertical one.
  TPoint MaximumTopLeftCornerFoldThreshold;
  TPoint MaximumTopRightCornerFoldThreshold;
  TPoint MaximumBottomLeftCornerFoldThreshold;
  TPoint MaximumBottomRightCornerFoldThreshold;
  // Edge fold zones: X = zone width, Y = zone height.
  TPoint MaximumTopBorderFoldThreshod;
  TPoint MaximumBottomBorderFoldThreshod;
  TPoint MaximumRightBorderFoldThreshod;
  TPoint MaximumLeftBorderFoldThreshod;
  int32_t NegativeSkewAngleThreshold;
  int32_t PositiveSkewAngleThreshold;
  int32_t MinimumPercentageBlackPixelThreshold;  // two-level images
  int32_t MaximumPercentageBlackPixelThreshold;
  int32_t MinimumPercentBrigthnessThreshold;  // gray images
  int32_t MaximumPercentBrigthnessThreshold;
  int32_t MinimumPercentContrastThreshold;
  int32_t MaximumSpotNoiseCountThreshold;  // spots per square inch
  int32_t MinimumFocusThreshold;
  int32_t MinimumBitonalCompressedImageSizeThreshold;  // bytes
  int32_t MaximumBitonalCompressedImageSizeThreshold;
  int32_t MinimumGraylevelCompressedImageSizeThreshold;
  int32_t MaximumGraylevelCompressedImageSizeThreshold;
  int32_t MaximumImageWidthDifference;
  int32_t MaximumImageHeightDifference;
  int32_t ProcessBackAlso;   // other than 0: the back is assessed too
  int32_t ThresholdingAlgo;  // 1 quick, 2 accurate, any other value standard
  int32_t MinimumHeightCarbonStriptThreshold;
  int32_t MaxStreakHeightThreshold;
  int32_t MaxStreakCountThreshold;
  int32_t ReportAllZones;  // other than 0: zones under their threshold stay listed
  int32_t StopAfterFails;  // above 0: a side's pass ends after this many defects
};

// Results of one cheque side. The set owns its four zone lists, which live
// as long as the set; Clear empties them and zeroes everything else.
class TMeasuresSet {
public:
  TMeasuresSet() = default;
  TMeasuresSet(const TMeasuresSet&) = delete;
  TMeasuresSet& operator=(const TMeasuresSet&) = delete;
  virtual ~TMeasuresSet() = default;

  void Clear();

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
  TPoint TopLeftFoldedCorner;  // X along the top or bottom edge, Y along the side edge
  TPoint TopRightFoldedCorner;
  TPoint BottomLeftFoldedCorner;
  TPoint BottomRightFoldedCorner;
  TBlobList TopEdgeFoldedZone;  // only each item's Rect is used
  TBlobList BottomEdgeFoldedZone;
  TBlobList RightEdgeFoldedZone;
  TBlobList LeftEdgeFoldedZone;
  int32_t DocumentSkewFlag = 0;
  int32_t SkewAngle = 0;
  int32_t PiggyBackDocumentFlag = 0;
  int32_t ImageTooLightFlag = 0;
  int32_t ImageTooDarkFlag = 0;
  int32_t PercentBrigthness = 0;  // gray images only
  int32_t PercentContrast = 0;    // gray images only
  int32_t PercentBlackPixels = 0;  // two-level images only
  int32_t SpotNoiseFlag = 0;
  int32_t AverageSpotNoiseCount = 0;
  int32_t OutOfFocusFlag = 0;
  int32_t ImageFocusScore = 0;
  int32_t HorizontalStreakFlag = 0;
  int32_t BelowCompressedSizeFlag = 0;
  int32_t AboveCompressedSizeFlag = 0;
  int32_t CompressedImageSize = 0;  // bytes
  int32_t FrontRearDimensionMismatchFlag = 0;
  int32_t CarbonStripFlag = 0;
  int32_t ImageWidthDifferece = 0;
  int32_t ImageHeightDifference = 0;
};

// The steps of a side's pass, in the order they run. A measuring step runs
// under its own guard; the others end the request when they raise.
enum class TQCStep {
  Binarisation,    // two-level copy (not guarded)
  Cleaning,        // wires and small white specks of the clean copy (not guarded)
  Size,            // guarded
  Skew,            // guarded
  Deskew,          // not guarded
  Framing,         // guarded
  SpotNoise,       // guarded
  Crop,            // not guarded
  Streaks,         // guarded
  Folds,           // guarded
  Tone,            // guarded
  FileSize,        // not guarded
  Dimensions,      // guarded, only with another side
  CarbonStrip,     // guarded, only with another side
};

// The quality engine. One Execute assesses one cheque; the results land in
// FMeasuresFront and, when the back is assessed, FMeasuresBack. A request that
// does not assess the back leaves FMeasuresBack cleared, as on a new engine.
class TQC {
public:
  TQC();
  TQC(const TQC&) = delete;
  TQC& operator=(const TQC&) = delete;
  virtual ~TQC() = default;

  TParameters FParameters;
  TMeasuresSet FMeasuresFront;
  TMeasuresSet FMeasuresBack;

  // Assesses the front, then (ProcessBackAlso and a back image) the back
  // with the front as its other side, then reconciles the folds of the two.
  // The back set is cleared first, so no earlier cheque's back outlives it.
  // The images are only read. Exceptions of the passes are not caught here.
  // Each side is judged by the size of the file it was loaded from: the
  // front by SavedFileName, the back by BackFileName, an added argument whose
  // default (none given) judges the back by SavedFileName too, for callers
  // whose two sides come from one file, a two-page TIFF say.
  void Execute(const TDIB& OriginalDIB, const TDIB* BackDIB, const std::string& SavedFileName,
               const std::optional<std::string>& BackFileName = std::nullopt);
  // The pass over one side: OriginalDIB is the side, BackDIB the other side
  // or nullptr, SavedFileName the file whose size is judged.
  void ExecuteInternal(const TDIB& OriginalDIB, const TDIB* BackDIB, const std::string& SavedFileName,
                       TMeasuresSet& Measures);

  // Numbered access. Front measure ids 1-16 and 100-139, the back's the same
  // plus 1000; parameter indices 0-36 and 1000-1003.
  std::string GetMeasureName(int32_t Misura, int32_t Indice) const;
  // Unknown ids give 0; a zone id with an Indice outside its list raises
  // "Index <Indice> is not valid for measure <Misura>".
  int32_t GetMeasure(int32_t Misura, int32_t Indice) const;
  // Unknown indices give False (Set) or -1 (Get); the point thresholds are
  // written as a whole and read through X.
  bool SetParameter(int32_t Indice, int32_t Valore);
  int32_t GetParameter(int32_t Indice) const;

protected:
  // Called as each step of a pass begins, inside that step's guard, so that a
  // descendant can follow a pass or interrupt one of its steps by raising.
  virtual void StepStarting(TQCStep Step);
};

// Both points become the one of smaller area X x Y; on equal areas both become B.
void MinAreaPoint(TPoint& A, TPoint& B);
// FoldedCornersFlag := 1 when a corner exceeds its threshold in both
// coordinates, else 2.
void UpdateFoldedCornersFlag(TMeasuresSet& Measures, const TParameters& Parameters);
// FoldedEdgesFlag := 1 when a zone exceeds its threshold in both width and
// height, else 2; zones under their threshold are deleted unless ReportAllZones.
void UpdateFoldedEdgesFlag(TMeasuresSet& Measures, const TParameters& Parameters);

}  // namespace iqa
