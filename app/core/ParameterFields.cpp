// The parameters dialog's table and transfers.
//
//   ParameterSpinEdits, ParameterTabOrder
//   FillDialogValues, ApplyDialogValues, SpinEditValue
#include "ParameterFields.h"

#include <cctype>
#include <limits>

namespace chequeiqa {

using iqa::TParameters;

// Ties the engine's parameters to the parameters dialog through one table, in which each spin edit
// carries a small function returning a reference to the number it edits. Filling the dialog walks
// the table and stores each number as text under the edit's name; after OK the same walk finds the
// texts by name, parses them and writes through the same functions. The combo and the two check
// boxes have no row and are carried over by hand in both directions. Numbers pass unscaled, so the
// user types them in the units the engine holds.
const char* const kParametersCaption = "IQA Parameters";
// 250 typed into a length edit means 2.5 inches: neither transfer scales a number, and the
// division by 100 happens only when the report prints it.
const char* const kParametersUnitsNote =
    "All Measures Expressed in 1/100th of Unit (Inch, Degree, Percent) Except File Size (Bytes) end Count (Units)";
// An item's position is the number kept in ThresholdingAlgo, so reordering the items changes what
// a stored value selects. FillDialogValues repeats the bound 3 and has to follow a change of the
// count.
const char* const kThresholdItems[3] = {"Standard Threshold", "Quick Threshold", "Accurate Threshold"};
const char* const kAlsoBackCaption = "Process Also Back Side";
const char* const kReportAllZonesCaption = "Report All Edge Folded Zones Also Under Threshold";

namespace {

// A lambda without captures converts to the plain function pointer that TSpinEditField holds. It
// returns a reference, so one accessor serves reading and writing, and expr may reach into a
// point, as in MinimumImageThreshold.X. The field must be an int32_t itself, since the reference
// cannot bind to a converted copy.
#define IQA_FIELD(expr) [](TParameters& P) -> int32_t& { return P.expr; }

// Name is the key of SpinText in both transfers, so it must be unique: two rows with one name
// would share one text. The two edits of a point share column and row, the Y edit having an empty
// label and SecondOfPair set. A new row here is enough for both transfers to carry its field, but
// its name has to be added to the tab order by hand.
const std::vector<TSpinEditField> kSpinEdits = {
    {"SpinEditMinW", "Minimum Image Size Threshold", 0, 0, false, IQA_FIELD(MinimumImageThreshold.X)},
    {"SpinEditMinH", "", 0, 0, true, IQA_FIELD(MinimumImageThreshold.Y)},
    {"SpinEditMaxW", "Maximum Image Size Threshold", 0, 1, false, IQA_FIELD(MaximumImageThreshold.X)},
    {"SpinEditMaxH", "", 0, 1, true, IQA_FIELD(MaximumImageThreshold.Y)},
    {"SpinEditCorner1W", "Maximum Top Left Corner Fold Threshold", 0, 2, false,
     IQA_FIELD(MaximumTopLeftCornerFoldThreshold.X)},
    {"SpinEditCorner1H", "", 0, 2, true, IQA_FIELD(MaximumTopLeftCornerFoldThreshold.Y)},
    {"SpinEditCorner2W", "Maximum Top Right Corner Fold Threshold", 0, 3, false,
     IQA_FIELD(MaximumTopRightCornerFoldThreshold.X)},
    {"SpinEditCorner2H", "", 0, 3, true, IQA_FIELD(MaximumTopRightCornerFoldThreshold.Y)},
    {"SpinEditCorner3W", "Maximum Bottom Right Corner Fold Threshold", 0, 4, false,
     IQA_FIELD(MaximumBottomRightCornerFoldThreshold.X)},
    {"SpinEditCorner3H", "", 0, 4, true, IQA_FIELD(MaximumBottomRightCornerFoldThreshold.Y)},
    {"SpinEditCorner4W", "Maximum Bottom Left Corner Fold Threshold", 0, 5, false,
     IQA_FIELD(MaximumBottomLeftCornerFoldThreshold.X)},
    {"SpinEditCorner4H", "", 0, 5, true, IQA_FIELD(MaximumBottomLeftCornerFoldThreshold.Y)},
    {"SpinEditEdgeLW", "Maximum Left Edge Fold Threshold", 0, 6, false, IQA_FIELD(MaximumLeftBorderFoldThreshod.X)},
    {"SpinEditEdgeLH", "", 0, 6, true, IQA_FIELD(MaximumLeftBorderFoldThreshod.Y)},
    {"SpinEditEdgeTW", "Maximum Top Edge Fold Threshold", 0, 7, false, IQA_FIELD(MaximumTopBorderFoldThreshod.X)},
    {"SpinEditEdgeTH", "", 0, 7, true, IQA_FIELD(MaximumTopBorderFoldThreshod.Y)},
    {"SpinEditEdgeRW", "Maximum Right Edge Fold Threshold", 0, 8, false, IQA_FIELD(MaximumRightBorderFoldThreshod.X)},
    {"SpinEditEdgeRH", "", 0, 8, true, IQA_FIELD(MaximumRightBorderFoldThreshod.Y)},
    {"SpinEditEdgeBW", "Maximum Bottom Edge Fold Threshold", 0, 9, false,
     IQA_FIELD(MaximumBottomBorderFoldThreshod.X)},
    {"SpinEditEdgeBH", "", 0, 9, true, IQA_FIELD(MaximumBottomBorderFoldThreshod.Y)},
    {"SpinEditMaxOverL", "Maximum Left Edge Overscan Threshold", 0, 10, false,
     IQA_FIELD(MaximumLeftEdgeOverscanThreshold)},
    {"SpinEditMaxOverT", "Maximum Top Edge Overscan Threshold", 0, 11, false,
     IQA_FIELD(MaximumTopEdgeOverscanThreshold)},
    {"SpinEditMaxOverR", "Maximum Right Edge Overscan Threshold", 0, 12, false,
     IQA_FIELD(MaximumRightEdgeOverscanThreshold)},
    {"SpinEditMaxOverB", "Maximum Bottom Edge Overscan Threshold", 0, 13, false,
     IQA_FIELD(MaximumBottomEdgeOverscanThreshold)},
    {"SpinEditMaxStreaksH", "Maximum Streak Height Threshold", 0, 14, false, IQA_FIELD(MaxStreakHeightThreshold)},
    {"SpinEditMaxStreaksCount", "Minimum Streaks Count Threshold", 0, 15, false, IQA_FIELD(MaxStreakCountThreshold)},
    {"SpinEditMaxWDelta", "Maximum Image Width Difference", 1, 0, false, IQA_FIELD(MaximumImageWidthDifference)},
    {"SpinEditMaxHDelta", "Maximum Image Height Difference", 1, 1, false, IQA_FIELD(MaximumImageHeightDifference)},
    {"SpinEditSkewMax", "Positive Skew Angle Threshold", 1, 2, false, IQA_FIELD(PositiveSkewAngleThreshold)},
    {"SpinEditSkewMin", "Negative Skew Angle Threshold", 1, 3, false, IQA_FIELD(NegativeSkewAngleThreshold)},
    {"SpinEditMinBlack", "Minimum Percentage Black Pixel Threshold", 1, 4, false,
     IQA_FIELD(MinimumPercentageBlackPixelThreshold)},
    {"SpinEditMaxBlack", "Maximum Percentage Black Pixel Threshold", 1, 5, false,
     IQA_FIELD(MaximumPercentageBlackPixelThreshold)},
    {"SpinEditMinBrightness", "Minimum Percent Brigthness Threshold", 1, 6, false,
     IQA_FIELD(MinimumPercentBrigthnessThreshold)},
    {"SpinEditMaxBrightness", "Maximum Percent Brigthness Threshold", 1, 7, false,
     IQA_FIELD(MaximumPercentBrigthnessThreshold)},
    {"SpinEditMinContrast", "Minimum Percent Contrast Threshold", 1, 8, false,
     IQA_FIELD(MinimumPercentContrastThreshold)},
    {"SpinEditMaxNoise", "Maximim Noise Count Threshold", 1, 9, false, IQA_FIELD(MaximumSpotNoiseCountThreshold)},
    {"SpinEditMinFocus", "Minimum Focus Threshold", 1, 10, false, IQA_FIELD(MinimumFocusThreshold)},
    {"SpinEditMinBitonal", "Minimum Bitonal File Size Threshold", 1, 11, false,
     IQA_FIELD(MinimumBitonalCompressedImageSizeThreshold)},
    {"SpinEditMaxBitonal", "Maximum Bitonal File Size Threshold", 1, 12, false,
     IQA_FIELD(MaximumBitonalCompressedImageSizeThreshold)},
    {"SpinEditMinGray", "Minimum Graylevel File Size Threshold", 1, 13, false,
     IQA_FIELD(MinimumGraylevelCompressedImageSizeThreshold)},
    {"SpinEditMaxGray", "Maximum Graylevel File Size Threshold", 1, 14, false,
     IQA_FIELD(MaximumGraylevelCompressedImageSizeThreshold)},
    {"SpinEditMinCarbon", "Minimum Carbon Strip Height Threshold", 1, 15, false,
     IQA_FIELD(MinimumHeightCarbonStriptThreshold)},
};

#undef IQA_FIELD

// This order is independent of the table's: the two buttons stand in the middle, and for corners 2
// to 4 the H edit comes before the W edit. The entries are plain strings that nothing here checks
// against the table, so renaming a spin edit means changing both.
const std::vector<std::string> kTabOrder = {
    "SpinEditMinW",        "SpinEditMinH",         "SpinEditMaxW",          "SpinEditMaxH",
    "SpinEditMaxOverL",    "SpinEditMaxOverT",     "SpinEditMaxOverR",      "SpinEditMaxOverB",
    "SpinEditMaxWDelta",   "SpinEditMaxHDelta",    "SpinEditCorner1W",      "SpinEditCorner1H",
    "SpinEditCorner2H",    "SpinEditCorner2W",     "SpinEditCorner3H",      "SpinEditCorner3W",
    "SpinEditCorner4H",    "SpinEditCorner4W",     "SpinEditSkewMax",       "SpinEditSkewMin",
    "ButtonOk",            "ButtonCancel",         "SpinEditEdgeBW",        "SpinEditEdgeRW",
    "SpinEditEdgeTW",      "SpinEditEdgeLW",       "SpinEditEdgeBH",        "SpinEditEdgeRH",
    "SpinEditEdgeTH",      "SpinEditEdgeLH",       "SpinEditMinBlack",      "SpinEditMaxBlack",
    "SpinEditMinBrightness", "SpinEditMaxBrightness", "SpinEditMinContrast", "SpinEditMaxNoise",
    "SpinEditMinFocus",    "SpinEditMinBitonal",   "SpinEditMaxBitonal",    "SpinEditMinGray",
    "SpinEditMaxGray",     "SpinEditMinCarbon",    "SpinEditMaxStreaksH",   "SpinEditMaxStreaksCount",
    "CheckBoxAlsoBack",    "ComboBoxThreshold",    "CheckBoxReportAllZones",
};

}  // namespace

// The reference is to a vector built during static initialisation, so another file's static
// initialiser must not rely on it being filled yet.
const std::vector<TSpinEditField>& ParameterSpinEdits() { return kSpinEdits; }
const std::vector<std::string>& ParameterTabOrder() { return kTabOrder; }

TParameterDialogValues FillDialogValues(const TParameters& Parameters) {
  // The accessors take a non-const TParameters, so they read from a copy and the caller's
  // parameters stay const.
  TParameters copy = Parameters;
  TParameterDialogValues v;
  for (const TSpinEditField& f : kSpinEdits) v.SpinText[f.Name] = std::to_string(f.Field(copy));
  // A drop-down list shows nothing for an index it has no item for.
  v.ThresholdIndex = Parameters.ThresholdingAlgo >= 0 && Parameters.ThresholdingAlgo < 3 ? Parameters.ThresholdingAlgo : -1;
  // Any nonzero value shows as checked, and ApplyDialogValues writes 1 for it: a stored 5 becomes
  // 1 after OK.
  v.AlsoBack = Parameters.ProcessBackAlso != 0;
  v.ReportAllZones = Parameters.ReportAllZones != 0;
  return v;
}

// Overwrites every field that has a control, whether or not the user touched it, so Values should
// start from FillDialogValues.
void ApplyDialogValues(const TParameterDialogValues& Values, TParameters& Parameters) {
  for (const TSpinEditField& f : kSpinEdits) {
    auto it = Values.SpinText.find(f.Name);
    // A name missing from the map sets its field to 0; it does not keep the old number. Text that
    // is no valid integer also ends as 0.
    f.Field(Parameters) = it == Values.SpinText.end() ? 0 : SpinEditValue(it->second);
  }
  // The index is stored as it is, so a combo with nothing selected writes -1.
  Parameters.ThresholdingAlgo = Values.ThresholdIndex;
  Parameters.ProcessBackAlso = Values.AlsoBack ? 1 : 0;
  Parameters.ReportAllZones = Values.ReportAllZones ? 1 : 0;
}

// Trims both ends, takes one optional sign, then accepts digits only. " -12 " gives -12 and "+5"
// gives 5, while "1 2", "- 5" and "2.5" give 0 because a character after the sign is no digit.
int32_t SpinEditValue(const std::string& Text) {
  size_t i = 0, end = Text.size();
  while (i < end && std::isspace(static_cast<unsigned char>(Text[i]))) ++i;
  while (end > i && std::isspace(static_cast<unsigned char>(Text[end - 1]))) --end;
  bool negative = false;
  if (i < end && (Text[i] == '-' || Text[i] == '+')) negative = Text[i++] == '-';
  // Covers empty or blank text and also a lone sign, which would otherwise pass through the loop
  // without a digit being read.
  if (i == end) return 0;
  int64_t value = 0;
  for (; i < end; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(Text[i]))) return 0;
    value = value * 10 + (Text[i] - '0');
    // The limit is one above the largest int32_t because the sign is applied later: 2147483648 has
    // to get through for "-2147483648" to be accepted. Checking after each digit also keeps the
    // 64-bit value from overflowing on a long run of digits.
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return 0;
  }
  if (negative) value = -value;
  // Without a minus sign, 2147483648 passed the loop and is turned to 0 here.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 0;
  return int32_t(value);
}

}  // namespace chequeiqa
