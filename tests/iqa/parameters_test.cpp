/*
 * Checks the starting values of the two plain data holders that an assessment reads from and
 * writes to. The settings tests compare a new object with a table of literal defaults, then show
 * that its points and separate objects do not disturb each other. The measures tests work through
 * the fixture helper MeasureFields, which turns a set into name and value pairs, so one loop
 * covers integers, points and lists alike. Clear is tested on a set that was filled first, because
 * on a new one it would have nothing to undo.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "iqa/IQACore.h"
#include "iqa_fixtures.h"

using namespace iqa;
using namespace iqa_fixtures;

// ---- TParameters ----------------------------------------------------------

TEST(TParameters, NewObjectHoldsTheDefaults) {
  // A const object without an initialiser compiles only if the type sets its own members, so the
  // values read below come from construction alone.
  const TParameters p;
  // Brace initialisation rejects narrowing, so a setting changed to a 64-bit or unsigned type
  // stops the table from compiling instead of being cut to 32 bits.
  struct Case { const char* name; int32_t value, expected; };
  const Case cases[] = {
      {"LeftMargin", p.LeftMargin, 25},
      {"TopMargin", p.TopMargin, 25},
      {"RightMargin", p.RightMargin, 25},
      {"BottomMargin", p.BottomMargin, 25},
      {"MinimumImageThreshold.X", p.MinimumImageThreshold.X, 600},
      {"MinimumImageThreshold.Y", p.MinimumImageThreshold.Y, 240},
      {"MaximumImageThreshold.X", p.MaximumImageThreshold.X, 700},
      {"MaximumImageThreshold.Y", p.MaximumImageThreshold.Y, 320},
      {"MaximumLeftEdgeOverscanThreshold", p.MaximumLeftEdgeOverscanThreshold, 0},
      {"MaximumRightEdgeOverscanThreshold", p.MaximumRightEdgeOverscanThreshold, 0},
      {"MaximumTopEdgeOverscanThreshold", p.MaximumTopEdgeOverscanThreshold, 0},
      {"MaximumBottomEdgeOverscanThreshold", p.MaximumBottomEdgeOverscanThreshold, 0},
      {"MaximumTopLeftCornerFoldThreshold.X", p.MaximumTopLeftCornerFoldThreshold.X, 30},
      {"MaximumTopLeftCornerFoldThreshold.Y", p.MaximumTopLeftCornerFoldThreshold.Y, 30},
      {"MaximumTopRightCornerFoldThreshold.X", p.MaximumTopRightCornerFoldThreshold.X, 30},
      {"MaximumTopRightCornerFoldThreshold.Y", p.MaximumTopRightCornerFoldThreshold.Y, 30},
      {"MaximumBottomLeftCornerFoldThreshold.X", p.MaximumBottomLeftCornerFoldThreshold.X, 30},
      {"MaximumBottomLeftCornerFoldThreshold.Y", p.MaximumBottomLeftCornerFoldThreshold.Y, 30},
      {"MaximumBottomRightCornerFoldThreshold.X", p.MaximumBottomRightCornerFoldThreshold.X, 30},
      {"MaximumBottomRightCornerFoldThreshold.Y", p.MaximumBottomRightCornerFoldThreshold.Y, 30},
      {"MaximumTopBorderFoldThreshod.X", p.MaximumTopBorderFoldThreshod.X, 30},
      {"MaximumTopBorderFoldThreshod.Y", p.MaximumTopBorderFoldThreshod.Y, 30},
      {"MaximumBottomBorderFoldThreshod.X", p.MaximumBottomBorderFoldThreshod.X, 30},
      {"MaximumBottomBorderFoldThreshod.Y", p.MaximumBottomBorderFoldThreshod.Y, 30},
      {"MaximumRightBorderFoldThreshod.X", p.MaximumRightBorderFoldThreshod.X, 30},
      {"MaximumRightBorderFoldThreshod.Y", p.MaximumRightBorderFoldThreshod.Y, 30},
      {"MaximumLeftBorderFoldThreshod.X", p.MaximumLeftBorderFoldThreshod.X, 30},
      {"MaximumLeftBorderFoldThreshod.Y", p.MaximumLeftBorderFoldThreshod.Y, 30},
      {"NegativeSkewAngleThreshold", p.NegativeSkewAngleThreshold, -50},
      {"PositiveSkewAngleThreshold", p.PositiveSkewAngleThreshold, 50},
      {"MinimumPercentageBlackPixelThreshold", p.MinimumPercentageBlackPixelThreshold, 300},
      {"MaximumPercentageBlackPixelThreshold", p.MaximumPercentageBlackPixelThreshold, 2000},
      {"MinimumPercentBrigthnessThreshold", p.MinimumPercentBrigthnessThreshold, 7000},
      {"MaximumPercentBrigthnessThreshold", p.MaximumPercentBrigthnessThreshold, 9000},
      {"MinimumPercentContrastThreshold", p.MinimumPercentContrastThreshold, 2500},
      {"MaximumSpotNoiseCountThreshold", p.MaximumSpotNoiseCountThreshold, 50},
      {"MinimumFocusThreshold", p.MinimumFocusThreshold, 5000},
      {"MinimumBitonalCompressedImageSizeThreshold", p.MinimumBitonalCompressedImageSizeThreshold, 10000},
      {"MaximumBitonalCompressedImageSizeThreshold", p.MaximumBitonalCompressedImageSizeThreshold, 100000},
      {"MinimumGraylevelCompressedImageSizeThreshold", p.MinimumGraylevelCompressedImageSizeThreshold, 50000},
      {"MaximumGraylevelCompressedImageSizeThreshold", p.MaximumGraylevelCompressedImageSizeThreshold, 500000},
      {"MaximumImageWidthDifference", p.MaximumImageWidthDifference, 0},
      {"MaximumImageHeightDifference", p.MaximumImageHeightDifference, 0},
      {"ProcessBackAlso", p.ProcessBackAlso, 0},
      {"ThresholdingAlgo", p.ThresholdingAlgo, 2},
      {"MinimumHeightCarbonStriptThreshold", p.MinimumHeightCarbonStriptThreshold, 30},
      {"MaxStreakHeightThreshold", p.MaxStreakHeightThreshold, 0},
      {"MaxStreakCountThreshold", p.MaxStreakCountThreshold, 0},
      {"ReportAllZones", p.ReportAllZones, 0},
      {"StopAfterFails", p.StopAfterFails, 0},
  };
  // EXPECT carries on after a mismatch, so one run lists each wrong default; the streamed name
  // tells which row failed, as the numbers alone would not.
  for (const auto& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
}

// Writes X only and reads Y back. The expected 240, 30 and 600 repeat values from the table above,
// so a changed default has to be updated in both tests.
TEST(TParameters, PointThresholdsKeepTheOtherCoordinate) {
  TParameters p;
  p.MinimumImageThreshold.X = 500;
  p.MaximumTopBorderFoldThreshod.X = 44;
  EXPECT_EQ(p.MinimumImageThreshold.Y, 240);
  // X was set to 44 while both coordinates start at 30, so a write that spilled into Y would read
  // 44 here.
  EXPECT_EQ(p.MaximumTopBorderFoldThreshod.Y, 30);
  // Each object starts from the defaults, whatever another one holds.
  const TParameters fresh;
  // Built after p.X became 500; storage shared between objects would show 500 instead of 600.
  EXPECT_EQ(fresh.MinimumImageThreshold.X, 600);
}

// ---- TMeasuresSet ---------------------------------------------------------

TEST(TMeasuresSet, NewSetReadsAllZerosAndFourEmptyLists) {
  const TMeasuresSet m;
  for (const auto& [name, value] : MeasureFields(m)) EXPECT_EQ(value, 0) << name;
  // Guards the loop above, which would also pass on an empty result. A point counts as one entry,
  // not two: 35 + 4 + 4 = 43. A field added to the helper changes this number.
  EXPECT_EQ(MeasureFields(m).size(), 43u);  // 35 integers, 4 points, 4 lists
}

TEST(TMeasuresSet, ClearZeroesEveryFieldAndKeepsTheListsUsable) {
  TMeasuresSet m;
  FillEveryField(m);
  // Proves the starting state: a field that the filling left at 0 would pass the check after Clear
  // without having been cleared. ASSERT ends the test there, since the rest would mean nothing.
  for (const auto& [name, value] : MeasureFields(m)) ASSERT_NE(value, 0) << name;

  m.Clear();
  for (const auto& [name, value] : MeasureFields(m)) EXPECT_EQ(value, 0) << name;
  // The lists stay and take new zones.
  m.LeftEdgeFoldedZone.Add(0, 10, 9, 20);
  // Exactly 1 also shows that Clear removed the earlier zones, as a leftover one would make it 2
  // or more. ASSERT stops before GetItem(0) is dereferenced on an empty list.
  ASSERT_EQ(m.LeftEdgeFoldedZone.Count(), 1);
  // The extra parentheses keep the preprocessor from splitting the braced rectangle at its commas
  // into several macro arguments.
  EXPECT_EQ(m.LeftEdgeFoldedZone.GetItem(0)->Rect, (vcl::TRect{0, 10, 9, 20}));

  // A second Clear changes nothing more.
  m.Clear();
  // The Clear before this one still had the newly added zone to drop, so this is the call that
  // runs on an already empty set.
  m.Clear();
  for (const auto& [name, value] : MeasureFields(m)) EXPECT_EQ(value, 0) << name;
}
