/*
 * Checks the report that BuildReport makes from a TQC: first the number formats, then the complete
 * default layout, then chosen lines with chosen values. The tests set measures and parameters
 * directly on the TQC, without running an assessment, so they cover presentation and not
 * measuring. Lines are looked up by the start of their text, which makes the column spacing inside
 * the labels part of what is checked. Sizes, angles and percentages are stored as whole
 * hundredths, while counts and file sizes are plain integers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ReportLines.h"

using namespace chequeiqa;
using iqa::TQC;
using vcl::TRect;

namespace {

// Drops kind and colour so that a whole report can be compared as one list of strings.
std::vector<std::string> Texts(const std::vector<TReportLine>& lines) {
  std::vector<std::string> texts;
  for (const auto& l : lines) texts.push_back(l.Text);
  return texts;
}

// The index of the line that starts with Prefix; -1 when none.
int Find(const std::vector<TReportLine>& lines, const std::string& prefix) {
  // rfind with position 0 can match only at the start, so this is a starts-with test. The first
  // hit wins, so a prefix must be long enough to single out its line; "  Image Width" does not hit
  // "  Maximum Image Width" because the comparison starts at the first character.
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i].Text.rfind(prefix, 0) == 0) return int(i);
  return -1;
}

// A missing line yields a placeholder that names the prefix, so the caller's comparison fails with
// a readable message instead of indexing with -1.
std::string Line(const std::vector<TReportLine>& lines, const std::string& prefix) {
  int i = Find(lines, prefix);
  return i < 0 ? "<missing " + prefix + ">" : lines[size_t(i)].Text;
}

// Trailing zeros and a bare decimal point are dropped: 275 gives 2.75, 30 gives 0.3 and 600 gives
// 6. The small negatives matter because -50 / 100 is 0 in integer arithmetic and loses the sign,
// yet "-0.5" is expected. The smallest int32_t has no positive counterpart in 32 bits, and the
// limits need ten digits, more than a default stream precision would print.
TEST(ReportNumbers, HundredthsInShortestForm) {
  const struct {
    int32_t value;
    const char* text;
  } cases[] = {{275, "2.75"},   {600, "6"},       {0, "0"},       {30, "0.3"},        {-50, "-0.5"},
               {1, "0.01"},     {-1, "-0.01"},    {5000, "50"},   {100000, "1000"},   {7001, "70.01"},
               {2147483647, "21474836.47"},       {-2147483647 - 1, "-21474836.48"}};
  for (const auto& c : cases) EXPECT_EQ(FormatHundredths(c.value), c.text) << c.value;
}

// The text gives left, top, right and bottom, then width and height as right minus left and bottom
// minus top: 250 - 100 = 150 prints as 1.5". No unit is added for an inclusive edge, so equal
// edges give 0. The extreme case needs 2147483647 + 2147483648 = 4294967295, which exceeds
// int32_t.
TEST(ReportNumbers, ZoneToStrGivesCornersAndPlainDifferences) {
  EXPECT_EQ(ZoneToStr(TRect{100, 0, 250, 30}), "1\", 0\", 2.5\", 0.3\"  (1.5\" x 0.3\")");
  EXPECT_EQ(ZoneToStr(TRect{5, 5, 5, 5}), "0.05\", 0.05\", 0.05\", 0.05\"  (0\" x 0\")");
  // Differences of extreme rectangles do not wrap.
  EXPECT_EQ(ZoneToStr(TRect{-2147483647 - 1, 0, 2147483647, 0}),
            "-21474836.48\", 0\", 21474836.47\", 0\"  (42949672.95\" x 0\")");
}

// The colours are in 0xRRGGBB order, so red is 0xFF0000; the VCL's own TColor keeps red in the low
// byte instead.
TEST(ReportNumbers, FlagColoursGrayRedGreen) {
  EXPECT_EQ(FlagColour(0), 0x808080u);
  EXPECT_EQ(FlagColour(1), 0xFF0000u);
  EXPECT_EQ(FlagColour(2), 0x008000u);
  // A value other than 1 or 2 takes the gray of an untested flag, negative numbers included.
  EXPECT_EQ(FlagColour(5), 0x808080u);
  EXPECT_EQ(FlagColour(-1), 0x808080u);
}

TEST(Report, DefaultsWithoutBackWholeLayout) {
  TQC qc;
  // The second argument tells whether a back image is loaded, the third whether the front is a
  // 1-bit image. With both false the back size, the differences and the black share read "not
  // measurable", while brightness, contrast and focus show numbers.
  const auto lines = BuildReport(qc, false, false);
  // The list fixes order, blank lines and column spacing, so a new or moved report line must be
  // entered here too. The bytes C2 B0 are the degree sign in UTF-8. The units line at index 86 is
  // filled in from the report itself and so matches whatever its wording; the size test in front
  // of it avoids reading past the end of a shorter report.
  const std::vector<std::string> expected = {
      "",
      "*Objective Measures*",
      "",
      "  Front Size = 0\" x 0\"",
      "  Back Size = not measurable",
      "  Image Width Differece = not measurable",
      "  Image Height Differece = not measurable",
      "  Left   Edge Overscan = 0\"",
      "  Top    Edge Overscan = 0\"",
      "  Right  Edge Overscan = 0\"",
      "  Bottom Edge Overscan = 0\"",
      "  Top Left     Folded Corner = 0\" x 0\"",
      "  Top Right    Folded Corner = 0\" x 0\"",
      "  Bottom Right Folded Corner = 0\" x 0\"",
      "  Bottom Left  Folded Corner = 0\" x 0\"",
      "  Left Edge   Folded Zones = 0",
      "  Top  Edge   Folded Zones = 0",
      "  Right Edge  Folded Zones = 0",
      "  Bottom Edge Folded Zones = 0",
      "  Skew Angle = 0\xC2\xB0",
      "  Percent Brigthness = 0%",
      "  Percent Contrast = 0%",
      "  Percent Black Pixels = not measurable",
      "  Image Focus Score = 0%",
      "  Average Spot Noise Count = 0",
      "  Compressed Image Size = 0",
      "",
      "*User Defined Thresholds*",
      "",
      "  Minimum Image Size Threshold = 6\" x 2.4\"",
      "  Maximum Image Size Threshold = 7\" x 3.2\"",
      "  Maximum Left   Edge Overscan Threshold = 0\"",
      "  Maximum Top    Edge Overscan Threshold = 0\"",
      "  Maximum Right  Edge Overscan Threshold = 0\"",
      "  Maximum Bottom Edge Overscan Threshold = 0\"",
      "  Maximum Image Width  Difference = 0\"",
      "  Maximum Image Height Difference = 0\"",
      "  Maximum Top Left     Corner Fold Threshold = 0.3\" x 0.3\"",
      "  Maximum Top Right    Corner Fold Threshold = 0.3\" x 0.3\"",
      "  Maximum Bottom Right Corner Fold Threshold = 0.3\" x 0.3\"",
      "  Maximum Bottom Left  Corner Fold Threshold = 0.3\" x 0.3\"",
      "  Maximum Left   Border Fold Threshold = 0.3\" x 0.3\"",
      "  Maximum Top    Border Fold Threshold = 0.3\" x 0.3\"",
      "  Maximum Right  Border Fold Threshold = 0.3\" x 0.3\"",
      "  Maximum Bottom Border Fold Threshold = 0.3\" x 0.3\"",
      "  Negative Skew Angle Threshold = -0.5\xC2\xB0",
      "  Positive Skew Angle Threshold = 0.5\xC2\xB0",
      "  Minimum Percentage Black Pixel Threshold = 3%",
      "  Maximum Percentage Black Pixel Threshold = 20%",
      "  Minimum Percentage Brightness Threshold = 70%",
      "  Maximum Percentage Brightness Threshold = 90%",
      "  Minimum Percentage Contrast Threshold = 25%",
      "  Maximum Spot Noise Count Threshold = 50",
      "  Minimum Height Carbon Strip Threshold = 0.3\"",
      "  Minimum Focus Threshold = 50",
      "  Minimum Bitonal Compressed Image Size Threshold = 10000",
      "  Maximum Bitonal Compressed Image Size Threshold = 100000",
      "  Minimum Graylevel Compressed Image Size Threshold = 50000",
      "  Maximum Graylevel Compressed Image Size Threshold = 500000",
      "",
      "*Other Parameters*",
      "",
      "  Internal Threshold Algo = 2",
      "  Process Also Back Side = 0",
      "",
      "*Image Quality Flags*",
      "",
      "  Undersize Image Flag = 0",
      "  Oversized Image Flag = 0",
      "  Framing Error Flag = 0",
      "  Front Rear Dimension Mismatch Flag = 0",
      "  Folded Corners Flag = 0",
      "  Folded Edges Flag = 0",
      "  Document Skew Flag = 0",
      "  Piggy Back Document Flag = 0",
      "  Image Too Light Flag = 0",
      "  Image Too Dark Flag = 0",
      "  Spot Noise Flag = 0",
      "  Out Of Focus Flag = 0",
      "  Horizontal Streak Flag = 0",
      "  Below Compressed Size Flag = 0",
      "  Above Compressed Size Flag = 0",
      "  Carbon Strip Flag = 0",
      "",
      "*Notes*",
      "",
      lines.size() > 86 ? lines[86].Text : std::string(),  // the units line, checked below
      "   Flag meaning is:",
      "    0 = Defect UNTESTED",
      "    1 = Defect PRESENT",
      "    2 = Defect ABSENT",
  };
  EXPECT_EQ(Texts(lines), expected);
  // Comes after the full comparison so that a wrong length still prints the differing lines, and
  // stops the test before index 86 is read. The four lines about flag meaning follow the units
  // line: 87 + 4 = 91.
  ASSERT_EQ(lines.size(), 91u);
  // Looks for two key words, which leaves the rest of the sentence free to change.
  EXPECT_NE(lines[86].Text.find("inches"), std::string::npos);
  EXPECT_NE(lines[86].Text.find("hundredths"), std::string::npos);
}

TEST(Report, TitlesAreTheOnlyStyledPlainLinesAndFlagsCarryTheirColour) {
  TQC qc;
  auto& f = qc.FMeasuresFront;
  // The values 1, 2 and 7 cover red, green and an unknown value; the framing flag keeps its
  // default 0 for the untested case.
  f.UndersizeImageFlag = 1;
  f.OversizeImageFlag = 2;
  f.CarbonStripFlag = 7;
  const auto lines = BuildReport(qc, false, false);
  std::vector<std::string> titles;
  int flags = 0;
  for (const auto& l : lines) {
    if (l.Kind == TReportLineKind::Title) titles.push_back(l.Text);
    if (l.Kind == TReportLineKind::Flag) ++flags;
  }
  // The extra parentheses keep the commas in the braces from being taken as separators of macro
  // arguments.
  EXPECT_EQ(titles, (std::vector<std::string>{"*Objective Measures*", "*User Defined Thresholds*",
                                              "*Other Parameters*", "*Image Quality Flags*", "*Notes*"}));
  EXPECT_EQ(flags, 16);
  // Returns a copy of the whole line, so that text and colour can be checked on the same entry.
  const auto at = [&](const char* p) { return lines[size_t(Find(lines, p))]; };
  EXPECT_EQ(at("  Undersize Image Flag = ").Text, "  Undersize Image Flag = 1");
  EXPECT_EQ(at("  Undersize Image Flag = ").Colour, 0xFF0000u);
  EXPECT_EQ(at("  Oversized Image Flag = ").Colour, 0x008000u);
  EXPECT_EQ(at("  Framing Error Flag = ").Colour, 0x808080u);
  // An unknown flag value is printed as it is, although its colour is that of an untested flag.
  EXPECT_EQ(at("  Carbon Strip Flag = ").Text, "  Carbon Strip Flag = 7");
  EXPECT_EQ(at("  Carbon Strip Flag = ").Colour, 0x808080u);
}

TEST(Report, EachFlagLineReadsItsOwnField) {
  TQC qc;
  auto& f = qc.FMeasuresFront;
  // The order must follow the flag lines of the report, because entry i is compared with the line
  // i places after the first flag.
  int32_t* fields[] = {&f.UndersizeImageFlag,     &f.OversizeImageFlag,       &f.FramingErrorFlag,
                       &f.FrontRearDimensionMismatchFlag, &f.FoldedCornersFlag, &f.FoldedEdgesFlag,
                       &f.DocumentSkewFlag,       &f.PiggyBackDocumentFlag,   &f.ImageTooLightFlag,
                       &f.ImageTooDarkFlag,       &f.SpotNoiseFlag,           &f.OutOfFocusFlag,
                       &f.HorizontalStreakFlag,   &f.BelowCompressedSizeFlag, &f.AboveCompressedSizeFlag,
                       &f.CarbonStripFlag};
  // Distinct numbers from 100 to 115 reveal a line that reads a neighbour's field: the fourth
  // line, for instance, must show 103.
  for (int i = 0; i < 16; ++i) *fields[i] = 100 + i;
  const auto lines = BuildReport(qc, false, false);
  const int first = Find(lines, "  Undersize Image Flag = ");
  // Find gives -1 for a missing line, which would turn into a huge index in the loop below.
  ASSERT_GE(first, 0);
  for (int i = 0; i < 16; ++i) {
    const std::string& text = lines[size_t(first + i)].Text;
    // The value is whatever follows the last space, so the label's own spaces do not matter.
    EXPECT_EQ(text.substr(text.rfind(' ') + 1), std::to_string(100 + i)) << text;
  }
}

// The four overscans differ from one another, as do the two corners, so a swapped field shows up
// as a wrong number. Hundredths become units (675 gives 6.75", -125 gives -1.25 degrees, 8123
// gives 81.23%), but the noise count 17 and the file size 123456 are printed unchanged.
TEST(Report, MeasuresInInchesDegreesPercent) {
  TQC qc;
  auto& f = qc.FMeasuresFront;
  f.Width = 675;
  f.Height = 290;
  f.LeftEdgeOverscan = 12;
  f.TopEdgeOverscan = 3;
  f.RightEdgeOverscan = 150;
  f.BottomEdgeOverscan = 7;
  f.TopLeftFoldedCorner = {50, 40};
  f.BottomLeftFoldedCorner = {1, 2};
  f.SkewAngle = -125;
  f.PercentBrigthness = 8123;
  f.PercentContrast = 2500;
  f.ImageFocusScore = 6050;
  f.AverageSpotNoiseCount = 17;
  f.CompressedImageSize = 123456;
  // The widths set here differ by 680 - 675 = 5, yet 0.25" is expected, so the report prints the
  // stored difference and does not work it out again.
  f.ImageWidthDifferece = 25;
  f.ImageHeightDifference = 10;
  qc.FMeasuresBack.Width = 680;
  qc.FMeasuresBack.Height = 300;
  // Passing true for the back makes its size and the differences appear as numbers.
  const auto lines = BuildReport(qc, true, false);
  EXPECT_EQ(Line(lines, "  Front Size"), "  Front Size = 6.75\" x 2.9\"");
  EXPECT_EQ(Line(lines, "  Back Size"), "  Back Size = 6.8\" x 3\"");
  EXPECT_EQ(Line(lines, "  Image Width"), "  Image Width Differece = 0.25\"");
  EXPECT_EQ(Line(lines, "  Image Height"), "  Image Height Differece = 0.1\"");
  EXPECT_EQ(Line(lines, "  Left   Edge Overscan"), "  Left   Edge Overscan = 0.12\"");
  EXPECT_EQ(Line(lines, "  Top    Edge Overscan"), "  Top    Edge Overscan = 0.03\"");
  EXPECT_EQ(Line(lines, "  Right  Edge Overscan"), "  Right  Edge Overscan = 1.5\"");
  EXPECT_EQ(Line(lines, "  Bottom Edge Overscan"), "  Bottom Edge Overscan = 0.07\"");
  EXPECT_EQ(Line(lines, "  Top Left     Folded"), "  Top Left     Folded Corner = 0.5\" x 0.4\"");
  EXPECT_EQ(Line(lines, "  Bottom Left  Folded"), "  Bottom Left  Folded Corner = 0.01\" x 0.02\"");
  EXPECT_EQ(Line(lines, "  Skew Angle"), "  Skew Angle = -1.25\xC2\xB0");
  EXPECT_EQ(Line(lines, "  Percent Brigthness"), "  Percent Brigthness = 81.23%");
  EXPECT_EQ(Line(lines, "  Percent Contrast"), "  Percent Contrast = 25%");
  EXPECT_EQ(Line(lines, "  Percent Black"), "  Percent Black Pixels = not measurable");
  EXPECT_EQ(Line(lines, "  Image Focus Score"), "  Image Focus Score = 60.5%");
  EXPECT_EQ(Line(lines, "  Average Spot"), "  Average Spot Noise Count = 17");
  EXPECT_EQ(Line(lines, "  Compressed Image Size"), "  Compressed Image Size = 123456");
}

TEST(Report, OneBitFrontShowsBlackShareOnly) {
  TQC qc;
  qc.FMeasuresFront.PercentBlackPixels = 1234;
  qc.FMeasuresFront.PercentBrigthness = 999;  // not shown for a 1-bit front
  // The flag, not the stored values, selects which tone lines are shown. For a 1-bit front the
  // black share appears (1234 gives 12.34%), and brightness, contrast and focus become "not
  // measurable", the reverse of the reports built with false.
  const auto lines = BuildReport(qc, false, true);
  EXPECT_EQ(Line(lines, "  Percent Brigthness"), "  Percent Brigthness = not measurable");
  EXPECT_EQ(Line(lines, "  Percent Contrast"), "  Percent Contrast = not measurable");
  EXPECT_EQ(Line(lines, "  Percent Black"), "  Percent Black Pixels = 12.34%");
  EXPECT_EQ(Line(lines, "  Image Focus Score"), "  Image Focus Score = not measurable");
}

TEST(Report, BackSizeShownWheneverABackImageIsLoaded) {
  // With the back not assessed the back set reads as never assessed: zeros.
  TQC qc;
  qc.FParameters.ProcessBackAlso = 0;
  // The argument for a loaded back decides between a number and "not measurable"; ProcessBackAlso
  // being 0 does not hide the line.
  const auto lines = BuildReport(qc, true, false);
  EXPECT_EQ(Line(lines, "  Back Size"), "  Back Size = 0\" x 0\"");
  EXPECT_EQ(Line(lines, "  Image Width"), "  Image Width Differece = 0\"");
}

TEST(Report, ZonesListedUnderTheirCountInEdgeOrder) {
  TQC qc;
  auto& f = qc.FMeasuresFront;
  // The top edge is filled before the left one to show that the report goes by edge and not by
  // order of insertion. Within an edge the zones keep the order in which they were added, and
  // numbering restarts at 0.
  f.TopEdgeFoldedZone.AddRectWithTag(TRect{100, 0, 250, 30}, 0);
  f.TopEdgeFoldedZone.AddRectWithTag(TRect{300, 0, 340, 5}, 0);
  f.LeftEdgeFoldedZone.AddRectWithTag(TRect{0, 10, 20, 60}, 0);
  const auto lines = BuildReport(qc, false, false);
  const int left = Find(lines, "  Left Edge   Folded Zones");
  ASSERT_GE(left, 0);
  const std::vector<std::string> expected = {
      "  Left Edge   Folded Zones = 1",
      "    Zone[0] = 0\", 0.1\", 0.2\", 0.6\"  (0.2\" x 0.5\")",
      "  Top  Edge   Folded Zones = 2",
      "    Zone[0] = 1\", 0\", 2.5\", 0.3\"  (1.5\" x 0.3\")",
      "    Zone[1] = 3\", 0\", 3.4\", 0.05\"  (0.4\" x 0.05\")",
      "  Right Edge  Folded Zones = 0",
      "  Bottom Edge Folded Zones = 0",
      "  Skew Angle = 0\xC2\xB0",
  };
  const auto texts = Texts(lines);
  // Eight lines are cut out from the left edge's count onwards. Ending with the skew line proves
  // that the empty right and bottom edges add no zone lines.
  EXPECT_EQ(std::vector<std::string>(texts.begin() + left, texts.begin() + left + 8), expected);
}

TEST(Report, ThresholdsAndOptionsReadTheParameters) {
  TQC qc;
  auto& p = qc.FParameters;
  p.MinimumImageThreshold = {610, 250};
  p.MaximumImageWidthDifference = 15;
  p.MaximumBottomLeftCornerFoldThreshold = {11, 22};
  p.MaximumLeftBorderFoldThreshod = {33, 44};
  // Focus is stored in hundredths like a percentage but printed without a sign: 4550 gives 45.5.
  p.MinimumFocusThreshold = 4550;
  // This and the next two values lie outside the usual range on purpose: the report prints -3, 7
  // and 5 as stored, whereas a pass through the dialog would turn the 7 into -1 and the 5 into 1.
  p.MaximumSpotNoiseCountThreshold = -3;
  p.ThresholdingAlgo = 7;
  p.ProcessBackAlso = 5;
  const auto lines = BuildReport(qc, false, false);
  EXPECT_EQ(Line(lines, "  Minimum Image Size"), "  Minimum Image Size Threshold = 6.1\" x 2.5\"");
  EXPECT_EQ(Line(lines, "  Maximum Image Width  Difference"), "  Maximum Image Width  Difference = 0.15\"");
  EXPECT_EQ(Line(lines, "  Maximum Bottom Left  Corner"),
            "  Maximum Bottom Left  Corner Fold Threshold = 0.11\" x 0.22\"");
  EXPECT_EQ(Line(lines, "  Maximum Left   Border"), "  Maximum Left   Border Fold Threshold = 0.33\" x 0.44\"");
  EXPECT_EQ(Line(lines, "  Minimum Focus"), "  Minimum Focus Threshold = 45.5");
  EXPECT_EQ(Line(lines, "  Maximum Spot Noise"), "  Maximum Spot Noise Count Threshold = -3");
  EXPECT_EQ(Line(lines, "  Internal Threshold"), "  Internal Threshold Algo = 7");
  EXPECT_EQ(Line(lines, "  Process Also Back"), "  Process Also Back Side = 5");
}

}  // namespace
