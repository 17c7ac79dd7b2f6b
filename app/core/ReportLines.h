// The report of one assessment, as data: the lines of text with their kind
// and colour, which the window's text view only has to paint.
//
//   FormatHundredths   a stored hundredth as the report writes it (275 -> "2.75")
//   ZoneToStr          an edge fold zone as corners and size in inches
//   FlagColour         the colour of a flag line by its value
//   BuildReport        every line of the report, in order
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "EngineLink.h"

namespace chequeiqa {

// A title reads bold and underlined, a flag line in the colour of its value;
// the view paints every other line plain.
enum class TReportLineKind { Plain, Title, Flag };

// 0xRRGGBB
constexpr uint32_t kFlagColourPresent = 0xFF0000;   // red
constexpr uint32_t kFlagColourAbsent = 0x008000;    // green
constexpr uint32_t kFlagColourUntested = 0x808080;  // gray

struct TReportLine {
  std::string Text;
  TReportLineKind Kind = TReportLineKind::Plain;
  uint32_t Colour = 0;  // flag lines only
};

// Value / 100 in the shortest form of up to 15 significant digits, no
// trailing zeros, with the decimal separator of the C library's current
// locale: the user's once the Qt application has started (it takes the
// locale from the environment, ',' under a German one), '.' before.
std::string FormatHundredths(int32_t Value);
// Left, Top, Right, Bottom, width and height (plain differences, no + 1), each
// in inches: 1", 0", 2.5", 0.3"  (1.5" x 0.3")
std::string ZoneToStr(const vcl::TRect& Zone);
uint32_t FlagColour(int32_t Flag);

// HasBack: the back view held an image; Front1Bit: the front image is 1-bit.
std::vector<TReportLine> BuildReport(const iqa::TQC& QC, bool HasBack, bool Front1Bit);

}  // namespace chequeiqa
