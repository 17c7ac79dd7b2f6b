/*
 * Checks the table that ties the parameter dialog's spin edits to TParameters fields, and the way
 * values travel through the dialog. The table tests compare names, labels, tab order and field
 * addresses; an address identifies a field only while both pointers come from the same TParameters
 * object. The value tests take a record from FillDialogValues, in some cases edit it, and write it
 * back with ApplyDialogValues. The last test fixes the rule by which typed text becomes a 32-bit
 * integer.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/ParameterFields.h"

using namespace chequeiqa;
using iqa::TParameters;

namespace {

TEST(ParameterTable, FortyTwoSpinEditsSixteenRowsPerColumnOneFieldEach) {
  const auto& edits = ParameterSpinEdits();
  ASSERT_EQ(edits.size(), 42u);
  std::set<std::string> names;
  // Holds addresses, so two table entries that return the same member collapse into one and the
  // size falls below 42.
  std::set<int32_t*> fields;
  TParameters p;
  int left = 0, right = 0;
  for (const auto& e : edits) {
    names.insert(e.Name);
    fields.insert(&e.Field(p));
    // The second half of a pair shares its partner's row and is not counted. 42 edits in 16 + 16 =
    // 32 rows leave 10 such second halves.
    if (!e.SecondOfPair) (e.Column == 0 ? left : right)++;
  }
  EXPECT_EQ(names.size(), edits.size());
  EXPECT_EQ(fields.size(), edits.size());  // no two edits write the same field
  EXPECT_EQ(left, 16);
  EXPECT_EQ(right, 16);
}

TEST(ParameterTable, RowsNameTheirFields) {
  TParameters p;
  // The rows with an empty label are second halves, bound to the Y member; the text stands on the
  // X edit before them. Labels are compared character for character, spelling included.
  const struct {
    const char* name;
    const char* label;
    int32_t* field;
  } cases[] = {
      {"SpinEditMinW", "Minimum Image Size Threshold", &p.MinimumImageThreshold.X},
      {"SpinEditMinH", "", &p.MinimumImageThreshold.Y},
      {"SpinEditCorner3W", "Maximum Bottom Right Corner Fold Threshold", &p.MaximumBottomRightCornerFoldThreshold.X},
      {"SpinEditCorner4H", "", &p.MaximumBottomLeftCornerFoldThreshold.Y},
      {"SpinEditEdgeLW", "Maximum Left Edge Fold Threshold", &p.MaximumLeftBorderFoldThreshod.X},
      {"SpinEditEdgeBH", "", &p.MaximumBottomBorderFoldThreshod.Y},
      {"SpinEditMaxOverB", "Maximum Bottom Edge Overscan Threshold", &p.MaximumBottomEdgeOverscanThreshold},
      {"SpinEditMaxStreaksH", "Maximum Streak Height Threshold", &p.MaxStreakHeightThreshold},
      {"SpinEditMaxStreaksCount", "Minimum Streaks Count Threshold", &p.MaxStreakCountThreshold},
      {"SpinEditSkewMax", "Positive Skew Angle Threshold", &p.PositiveSkewAngleThreshold},
      {"SpinEditSkewMin", "Negative Skew Angle Threshold", &p.NegativeSkewAngleThreshold},
      {"SpinEditMinBrightness", "Minimum Percent Brigthness Threshold", &p.MinimumPercentBrigthnessThreshold},
      {"SpinEditMaxNoise", "Maximim Noise Count Threshold", &p.MaximumSpotNoiseCountThreshold},
      {"SpinEditMaxGray", "Maximum Graylevel File Size Threshold", &p.MaximumGraylevelCompressedImageSizeThreshold},
      {"SpinEditMinCarbon", "Minimum Carbon Strip Height Threshold", &p.MinimumHeightCarbonStriptThreshold},
  };
  for (const auto& c : cases) {
    bool found = false;
    for (const auto& e : ParameterSpinEdits()) {
      // Going through std::string compares the characters, not two pointers.
      if (std::string(e.Name) != c.name) continue;
      found = true;
      EXPECT_STREQ(e.Label, c.label) << c.name;
      EXPECT_EQ(&e.Field(p), c.field) << c.name;
    }
    // Without this check a name absent from the table would skip both comparisons and pass
    // unnoticed.
    EXPECT_TRUE(found) << c.name;
  }
}

// Equal sizes of list and set rule out duplicates, and the loop shows that the spin edits are all
// present. The 47 stops are the 42 edits and 5 other controls, ButtonOk among them.
TEST(ParameterTable, TabOrderCoversEveryControlOnce) {
  const auto& order = ParameterTabOrder();
  EXPECT_EQ(order.size(), 47u);
  std::set<std::string> seen(order.begin(), order.end());
  EXPECT_EQ(seen.size(), order.size());
  for (const auto& e : ParameterSpinEdits()) EXPECT_TRUE(seen.count(e.Name)) << e.Name;
  EXPECT_EQ(order[12], "SpinEditCorner2H");  // the corners' H edits come before their W edits
  EXPECT_EQ(order[13], "SpinEditCorner2W");
  EXPECT_EQ(order[20], "ButtonOk");
}

TEST(ParameterDialogValues, OkWithoutChangesKeepsEveryFieldButNormalisesTheChecks) {
  TParameters p;
  // 5 and -2 are both non-zero, so they fill a ticked box, and a ticked box is written back as 1.
  p.ProcessBackAlso = 5;
  p.ReportAllZones = -2;
  p.MinimumImageThreshold = {-7, 123456789};
  // The smallest int32_t is written as a subtraction because 2147483648 does not fit an int before
  // the minus is applied. It must come back unclamped, like -7 and 123456789 above.
  p.NegativeSkewAngleThreshold = -2147483647 - 1;
  p.LeftMargin = 99;
  p.StopAfterFails = 3;
  TParameters before = p;
  ApplyDialogValues(FillDialogValues(p), p);
  EXPECT_EQ(p.ProcessBackAlso, 1);
  EXPECT_EQ(p.ReportAllZones, 1);
  EXPECT_EQ(p.MinimumImageThreshold.X, -7);
  EXPECT_EQ(p.MinimumImageThreshold.Y, 123456789);
  EXPECT_EQ(p.NegativeSkewAngleThreshold, -2147483647 - 1);
  EXPECT_EQ(p.ThresholdingAlgo, 2);
  // Margins and StopAfterFails have no control and stay.
  EXPECT_EQ(p.LeftMargin, 99);
  EXPECT_EQ(p.StopAfterFails, 3);
  // Extends the check to the edits not named above: text made from a field must parse back to the
  // same number.
  for (const auto& e : ParameterSpinEdits()) EXPECT_EQ(e.Field(p), e.Field(before)) << e.Name;
}

TEST(ParameterDialogValues, FillShowsFieldsComboAndChecks) {
  TParameters p;
  const auto v = FillDialogValues(p);
  // The edits show the stored integer, so a width of 600 appears as "600" and not as the 6" that
  // the report prints.
  EXPECT_EQ(v.SpinText.at("SpinEditMinW"), "600");
  EXPECT_EQ(v.SpinText.at("SpinEditMinH"), "240");
  EXPECT_EQ(v.SpinText.at("SpinEditSkewMin"), "-50");
  EXPECT_EQ(v.SpinText.at("SpinEditMaxGray"), "500000");
  EXPECT_EQ(v.ThresholdIndex, 2);
  EXPECT_FALSE(v.AlsoBack);
  EXPECT_FALSE(v.ReportAllZones);
}

TEST(ParameterDialogValues, AlgorithmWithoutAnItemShowsNoSelectionAndWritesMinusOne) {
  // Index 2 is kept by the tests above; -1, 3 and 7 have no item. The original number is lost on
  // the way back: 7 shows as -1 and is stored as -1.
  for (int32_t algo : {-1, 3, 7}) {
    TParameters p;
    p.ThresholdingAlgo = algo;
    auto v = FillDialogValues(p);
    EXPECT_EQ(v.ThresholdIndex, -1) << algo;
    ApplyDialogValues(v, p);
    EXPECT_EQ(p.ThresholdingAlgo, -1) << algo;  // still the standard threshold
  }
}

TEST(ParameterDialogValues, EditedValuesAreWrittenClearedOrLettersGiveZero) {
  TParameters p;
  auto v = FillDialogValues(p);
  v.SpinText["SpinEditSkewMin"] = "-300";
  v.SpinText["SpinEditMaxW"] = "";
  v.SpinText["SpinEditMaxH"] = "abc";
  v.SpinText["SpinEditMinCarbon"] = " 45 ";
  v.ThresholdIndex = 0;
  v.AlsoBack = true;
  v.ReportAllZones = true;
  ApplyDialogValues(v, p);
  EXPECT_EQ(p.NegativeSkewAngleThreshold, -300);
  EXPECT_EQ(p.MaximumImageThreshold.X, 0);
  EXPECT_EQ(p.MaximumImageThreshold.Y, 0);
  EXPECT_EQ(p.MinimumHeightCarbonStriptThreshold, 45);
  EXPECT_EQ(p.ThresholdingAlgo, 0);
  EXPECT_EQ(p.ProcessBackAlso, 1);
  EXPECT_EQ(p.ReportAllZones, 1);
  EXPECT_EQ(p.MinimumImageThreshold.X, 600);  // untouched edits keep their value
}

TEST(SpinEditValueTest, IntegersElseZero) {
  // Blanks around a number are dropped, but one inside it, as in "1 2", makes the text invalid.
  // Both int32_t limits parse, and one step beyond either gives 0 instead of wrapping or clamping.
  // The 20-digit case also overflows 64 bits, so parsing into a wider type and then checking the
  // range is not enough.
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {{"0", 0},          {"42", 42},        {"-42", -42},       {"+7", 7},   {"  12  ", 12},
               {"", 0},           {" ", 0},          {"-", 0},           {"abc", 0},  {"12a", 0},
               {"1 2", 0},        {"1.5", 0},        {"2147483647", 2147483647},      {"-2147483648", -2147483647 - 1},
               {"2147483648", 0}, {"-2147483649", 0}, {"99999999999999999999", 0}};
  // The quotes in the failure message make blank and empty texts visible.
  for (const auto& c : cases) EXPECT_EQ(SpinEditValue(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
