// The report of one assessment.
//
//   FormatHundredths, ZoneToStr, FlagColour
//   BuildReport    objective measures, thresholds, other parameters, flags, notes
#include "ReportLines.h"

#include <cstdio>

namespace chequeiqa {

using iqa::TMeasuresSet;
using iqa::TParameters;
using vcl::TPoint;
using vcl::TRect;

namespace {

// Turns the engine's parameters and measurements into a flat list of text lines for the report
// view. A small writer collects the lines in order, marking each as plain, title or flag and
// giving flags a colour, while one function per section decides what is printed and in which unit.
// Nothing is measured here: BuildReport reads the results the engine object holds, so the engine
// has to run first. The measures and flags come from the front's set, and the back's set supplies
// only its size.
const char* const kInch = "\"";
// The degree sign as its two UTF-8 bytes, so whatever shows the lines has to read them as UTF-8.
const char* const kDegree = "\xC2\xB0";

// Hundredths in 64 bits, so that zone sizes of extreme rectangles do not wrap.
std::string Hundredths(int64_t Value) {
  char text[64];
  // %g drops trailing zeros, and 15 digits hide the rounding of binary fractions: 250 gives "2.5",
  // 300 gives "3" and -5 gives "-0.05". The decimal sign follows the C library's numeric locale.
  std::snprintf(text, sizeof text, "%.15g", double(Value) / 100.0);
  return text;
}

// Takes 64 bits because ZoneToStr passes differences that may not fit in 32.
std::string Len(int64_t Value) { return Hundredths(Value) + kInch; }
std::string Ang(int32_t Value) { return Hundredths(Value) + kDegree; }
std::string Pct(int32_t Value) { return Hundredths(Value) + "%"; }
std::string Int(int64_t Value) { return std::to_string(Value); }
// A point is printed as width by height: X 600 and Y 275 give 6" x 2.75".
std::string Size(const TPoint& P) { return Len(P.X) + " x " + Len(P.Y); }

// Keeps the report's lines in the order of the calls, so the order of the calls is the layout of
// the report.
class TWriter {
public:
  std::vector<TReportLine> Lines;
  void Add(std::string Text) { Lines.push_back({std::move(Text), TReportLineKind::Plain, 0}); }
  // The blank lines around a title are ordinary plain lines, so a report that begins with a title
  // has an empty first line.
  void Title(std::string Text) {
    Add("");
    Lines.push_back({std::move(Text), TReportLineKind::Title, 0});
    Add("");
  }
  // The number and the colour come from the same value, so they cannot disagree. Plain and title
  // lines carry colour 0 instead.
  void Flag(const std::string& Label, int32_t Flag) {
    Lines.push_back({Label + Int(Flag), TReportLineKind::Flag, FlagColour(Flag)});
  }
  // The count comes first, then one indented line per zone, numbered from 0. An empty list gives
  // only the line with the count 0.
  void Zones(const std::string& Label, const newvcl32::TBlobList& List) {
    Add(Label + Int(List.Count()));
    for (int32_t i = 0; i < List.Count(); ++i) Add("    Zone[" + Int(i) + "] = " + ZoneToStr(List.Items(i)->Rect));
  }
};

// F is the front's set and B the back's. Measures that do not apply are printed as "not
// measurable" and not left out, so the number of lines varies only with the folded zones.
void ObjectiveMeasures(TWriter& W, const TMeasuresSet& F, const TMeasuresSet& B, bool HasBack, bool Front1Bit) {
  W.Title("*Objective Measures*");
  W.Add("  Front Size = " + Len(F.Width) + " x " + Len(F.Height));
  // Without a back, B is not read at all, so figures it may hold cannot appear in the report.
  if (HasBack) {
    W.Add("  Back Size = " + Len(B.Width) + " x " + Len(B.Height));
    // The differences between the two sides are read from the front's set, not worked out from the
    // sizes printed above.
    W.Add("  Image Width Differece = " + Len(F.ImageWidthDifferece));
    W.Add("  Image Height Differece = " + Len(F.ImageHeightDifference));
  } else {
    W.Add("  Back Size = not measurable");
    W.Add("  Image Width Differece = not measurable");
    W.Add("  Image Height Differece = not measurable");
  }
  W.Add("  Left   Edge Overscan = " + Len(F.LeftEdgeOverscan));
  W.Add("  Top    Edge Overscan = " + Len(F.TopEdgeOverscan));
  W.Add("  Right  Edge Overscan = " + Len(F.RightEdgeOverscan));
  W.Add("  Bottom Edge Overscan = " + Len(F.BottomEdgeOverscan));
  W.Add("  Top Left     Folded Corner = " + Size(F.TopLeftFoldedCorner));
  W.Add("  Top Right    Folded Corner = " + Size(F.TopRightFoldedCorner));
  W.Add("  Bottom Right Folded Corner = " + Size(F.BottomRightFoldedCorner));
  W.Add("  Bottom Left  Folded Corner = " + Size(F.BottomLeftFoldedCorner));
  W.Zones("  Left Edge   Folded Zones = ", F.LeftEdgeFoldedZone);
  W.Zones("  Top  Edge   Folded Zones = ", F.TopEdgeFoldedZone);
  W.Zones("  Right Edge  Folded Zones = ", F.RightEdgeFoldedZone);
  W.Zones("  Bottom Edge Folded Zones = ", F.BottomEdgeFoldedZone);
  W.Add("  Skew Angle = " + Ang(F.SkewAngle));
  // A one-bit front has its share of black pixels reported, any other front its brightness,
  // contrast and focus. The four labels appear in both branches and have to be kept in step.
  if (Front1Bit) {
    W.Add("  Percent Brigthness = not measurable");
    W.Add("  Percent Contrast = not measurable");
    W.Add("  Percent Black Pixels = " + Pct(F.PercentBlackPixels));
    W.Add("  Image Focus Score = not measurable");
  } else {
    W.Add("  Percent Brigthness = " + Pct(F.PercentBrigthness));
    W.Add("  Percent Contrast = " + Pct(F.PercentContrast));
    W.Add("  Percent Black Pixels = not measurable");
    W.Add("  Image Focus Score = " + Pct(F.ImageFocusScore));
  }
  W.Add("  Average Spot Noise Count = " + Int(F.AverageSpotNoiseCount));
  W.Add("  Compressed Image Size = " + Int(F.CompressedImageSize));
}

// Prints the parameters as they stand when the report is built, through the same formatters as the
// measures, so that a limit and a measure can be compared by eye: a stored 50 reads 0.5" for an
// overscan.
void Thresholds(TWriter& W, const TParameters& P) {
  W.Title("*User Defined Thresholds*");
  W.Add("  Minimum Image Size Threshold = " + Size(P.MinimumImageThreshold));
  W.Add("  Maximum Image Size Threshold = " + Size(P.MaximumImageThreshold));
  W.Add("  Maximum Left   Edge Overscan Threshold = " + Len(P.MaximumLeftEdgeOverscanThreshold));
  W.Add("  Maximum Top    Edge Overscan Threshold = " + Len(P.MaximumTopEdgeOverscanThreshold));
  W.Add("  Maximum Right  Edge Overscan Threshold = " + Len(P.MaximumRightEdgeOverscanThreshold));
  W.Add("  Maximum Bottom Edge Overscan Threshold = " + Len(P.MaximumBottomEdgeOverscanThreshold));
  W.Add("  Maximum Image Width  Difference = " + Len(P.MaximumImageWidthDifference));
  W.Add("  Maximum Image Height Difference = " + Len(P.MaximumImageHeightDifference));
  W.Add("  Maximum Top Left     Corner Fold Threshold = " + Size(P.MaximumTopLeftCornerFoldThreshold));
  W.Add("  Maximum Top Right    Corner Fold Threshold = " + Size(P.MaximumTopRightCornerFoldThreshold));
  W.Add("  Maximum Bottom Right Corner Fold Threshold = " + Size(P.MaximumBottomRightCornerFoldThreshold));
  W.Add("  Maximum Bottom Left  Corner Fold Threshold = " + Size(P.MaximumBottomLeftCornerFoldThreshold));
  W.Add("  Maximum Left   Border Fold Threshold = " + Size(P.MaximumLeftBorderFoldThreshod));
  W.Add("  Maximum Top    Border Fold Threshold = " + Size(P.MaximumTopBorderFoldThreshod));
  W.Add("  Maximum Right  Border Fold Threshold = " + Size(P.MaximumRightBorderFoldThreshod));
  W.Add("  Maximum Bottom Border Fold Threshold = " + Size(P.MaximumBottomBorderFoldThreshod));
  W.Add("  Negative Skew Angle Threshold = " + Ang(P.NegativeSkewAngleThreshold));
  W.Add("  Positive Skew Angle Threshold = " + Ang(P.PositiveSkewAngleThreshold));
  W.Add("  Minimum Percentage Black Pixel Threshold = " + Pct(P.MinimumPercentageBlackPixelThreshold));
  W.Add("  Maximum Percentage Black Pixel Threshold = " + Pct(P.MaximumPercentageBlackPixelThreshold));
  W.Add("  Minimum Percentage Brightness Threshold = " + Pct(P.MinimumPercentBrigthnessThreshold));
  W.Add("  Maximum Percentage Brightness Threshold = " + Pct(P.MaximumPercentBrigthnessThreshold));
  W.Add("  Minimum Percentage Contrast Threshold = " + Pct(P.MinimumPercentContrastThreshold));
  // Counts and file sizes are whole units, not hundredths, so they are printed undivided.
  W.Add("  Maximum Spot Noise Count Threshold = " + Int(P.MaximumSpotNoiseCountThreshold));
  W.Add("  Minimum Height Carbon Strip Threshold = " + Len(P.MinimumHeightCarbonStriptThreshold));
  W.Add("  Minimum Focus Threshold = " + Hundredths(P.MinimumFocusThreshold));
  W.Add("  Minimum Bitonal Compressed Image Size Threshold = " + Int(P.MinimumBitonalCompressedImageSizeThreshold));
  W.Add("  Maximum Bitonal Compressed Image Size Threshold = " + Int(P.MaximumBitonalCompressedImageSizeThreshold));
  W.Add("  Minimum Graylevel Compressed Image Size Threshold = " +
        Int(P.MinimumGraylevelCompressedImageSizeThreshold));
  W.Add("  Maximum Graylevel Compressed Image Size Threshold = " +
        Int(P.MaximumGraylevelCompressedImageSizeThreshold));
}

// Prints the engine's verdicts unchanged; none is worked out again from the measures and
// thresholds above.
void Flags(TWriter& W, const TMeasuresSet& F) {
  W.Title("*Image Quality Flags*");
  W.Flag("  Undersize Image Flag = ", F.UndersizeImageFlag);
  W.Flag("  Oversized Image Flag = ", F.OversizeImageFlag);
  W.Flag("  Framing Error Flag = ", F.FramingErrorFlag);
  W.Flag("  Front Rear Dimension Mismatch Flag = ", F.FrontRearDimensionMismatchFlag);
  W.Flag("  Folded Corners Flag = ", F.FoldedCornersFlag);
  W.Flag("  Folded Edges Flag = ", F.FoldedEdgesFlag);
  W.Flag("  Document Skew Flag = ", F.DocumentSkewFlag);
  W.Flag("  Piggy Back Document Flag = ", F.PiggyBackDocumentFlag);
  W.Flag("  Image Too Light Flag = ", F.ImageTooLightFlag);
  W.Flag("  Image Too Dark Flag = ", F.ImageTooDarkFlag);
  W.Flag("  Spot Noise Flag = ", F.SpotNoiseFlag);
  W.Flag("  Out Of Focus Flag = ", F.OutOfFocusFlag);
  W.Flag("  Horizontal Streak Flag = ", F.HorizontalStreakFlag);
  W.Flag("  Below Compressed Size Flag = ", F.BelowCompressedSizeFlag);
  W.Flag("  Above Compressed Size Flag = ", F.AboveCompressedSizeFlag);
  W.Flag("  Carbon Strip Flag = ", F.CarbonStripFlag);
}

}  // namespace

std::string FormatHundredths(int32_t Value) { return Hundredths(Value); }

std::string ZoneToStr(const TRect& Zone) {
  // Widening before subtracting keeps extreme edges from overflowing: Right 2147483647 and Left -1
  // give 2147483648. Left 10, Top 20, Right 110 and Bottom 70 end in (1" x 0.5"), the plain
  // difference of the edges with nothing added.
  const int64_t w = int64_t(Zone.Right) - Zone.Left, h = int64_t(Zone.Bottom) - Zone.Top;
  return Len(Zone.Left) + ", " + Len(Zone.Top) + ", " + Len(Zone.Right) + ", " + Len(Zone.Bottom) + "  (" + Len(w) +
         " x " + Len(h) + ")";
}

// Any value other than 1 and 2, not just 0, takes the untested colour.
uint32_t FlagColour(int32_t Flag) {
  return Flag == 1 ? kFlagColourPresent : Flag == 2 ? kFlagColourAbsent : kFlagColourUntested;
}

// HasBack and Front1Bit come from the caller, which knows the images: TMainFlows::Process passes
// whether a back was given to the engine and whether the front is one bit deep. They must describe
// the same run as the measures in QC.
std::vector<TReportLine> BuildReport(const iqa::TQC& QC, bool HasBack, bool Front1Bit) {
  TWriter W;
  ObjectiveMeasures(W, QC.FMeasuresFront, QC.FMeasuresBack, HasBack, Front1Bit);
  Thresholds(W, QC.FParameters);
  W.Title("*Other Parameters*");
  // Both parameters are printed as raw numbers, so a threshold index outside the dialog's list,
  // which the dialog shows as no selection, can still be read here.
  W.Add("  Internal Threshold Algo = " + Int(QC.FParameters.ThresholdingAlgo));
  W.Add("  Process Also Back Side = " + Int(QC.FParameters.ProcessBackAlso));
  Flags(W, QC.FMeasuresFront);
  W.Title("*Notes*");
  // The parenthesis after the degree sign also ends the hex escape, which would swallow a
  // following letter from a to f or a digit.
  W.Add("  Lengths are in inches (\"), angles in degrees (\xC2\xB0), percentages in percent (%);"
        " the parameters dialog takes them in hundredths.");
  // This legend has to agree with the values FlagColour tells apart.
  W.Add("   Flag meaning is:");
  W.Add("    0 = Defect UNTESTED");
  W.Add("    1 = Defect PRESENT");
  W.Add("    2 = Defect ABSENT");
  return W.Lines;
}

}  // namespace chequeiqa
