// Fringe cleaners and stroke reconnectors, the repairs after a line is
// erased.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;

namespace {

// Reaches the protected repairs of the image class.
class Probe : public TDIB {
public:
  using TDIB::CleanAboveHLine;
  using TDIB::CleanBelowHLine;
  using TDIB::CleanLeftOfVLine;
  using TDIB::CleanRightOfVLine;
  using TDIB::EraseHLineRect;
  using TDIB::EraseVLineRect;
  using TDIB::ReconnectAcrossHLine;
  using TDIB::ReconnectAcrossVLine;

  // '#' black, anything else white.
  explicit Probe(const std::vector<std::string>& rows, TPixelFormat format = pf1bit) {
    New(int32_t(rows[0].size()), int32_t(rows.size()), format, 300, 300);
    const int32_t black = GetBlackValue(), white = GetWhiteValue();
    for (size_t y = 0; y < rows.size(); ++y)
      for (size_t x = 0; x < rows[y].size(); ++x)
        SetPixelValue(int32_t(x), int32_t(y), rows[y][x] == '#' ? black : white);
  }
  std::vector<std::string> Picture() const { return fixtures::Rows(*this, GetBlackValue()); }
};

std::vector<std::string> Transposed(const std::vector<std::string>& rows) {
  std::vector<std::string> out(rows[0].size(), std::string(rows.size(), '.'));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) out[x][y] = rows[y][x];
  return out;
}

// ---- Cleaners ----------------------------------------------------------------

// Below the line of row 1: a one-pixel fringe goes, a two-pixel one stays.
const std::vector<std::string> kBelow = {
    ".....",
    "#####",
    "#.##.",
    ".#.#.",
};
const std::vector<std::string> kBelowCleaned = {
    ".....",
    "#####",
    "...#.",
    ".#.#.",
};

TEST(Cleaners, BelowAndAboveAHorizontalLine) {
  Probe below(kBelow);
  below.CleanBelowHLine(0, 1, 4);
  EXPECT_EQ(below.Picture(), kBelowCleaned);

  std::vector<std::string> above(kBelow.rbegin(), kBelow.rend()), aboveCleaned(kBelowCleaned.rbegin(), kBelowCleaned.rend());
  Probe up(above);
  up.CleanAboveHLine(0, 2, 4);
  EXPECT_EQ(up.Picture(), aboveCleaned);
}

TEST(Cleaners, RightAndLeftOfAVerticalLine) {
  Probe right(Transposed(kBelow));
  right.CleanRightOfVLine(1, 0, 4);
  EXPECT_EQ(right.Picture(), Transposed(kBelowCleaned));

  std::vector<std::string> mirrored = Transposed(kBelow), mirroredCleaned = Transposed(kBelowCleaned);
  for (auto& r : mirrored) r.assign(r.rbegin(), r.rend());
  for (auto& r : mirroredCleaned) r.assign(r.rbegin(), r.rend());
  Probe left(mirrored);
  left.CleanLeftOfVLine(2, 0, 4);
  EXPECT_EQ(left.Picture(), mirroredCleaned);
}

TEST(Cleaners, OnlyTheGivenRangeAndNothingAtTheEdge) {
  Probe part(kBelow);
  part.CleanBelowHLine(1, 1, 4);  // column 0 not in the range
  EXPECT_EQ(part.Picture()[2], "#..#.");
  // The line two rows from the bottom leaves no outer neighbour to look at.
  Probe edge(kBelow);
  edge.CleanBelowHLine(0, 2, 4);
  EXPECT_EQ(edge.Picture(), kBelow);
  Probe top(kBelow);
  top.CleanAboveHLine(0, 1, 4);
  EXPECT_EQ(top.Picture(), kBelow);
}

TEST(Cleaners, RangesReachingOutsideTheImageAreClipped) {
  Probe wide(kBelow);
  wide.CleanBelowHLine(-100, 1, 100);
  EXPECT_EQ(wide.Picture(), kBelowCleaned);
  Probe far(kBelow);
  far.CleanBelowHLine(0, -5, 4);      // rows -4 and -3
  far.CleanAboveHLine(0, 10, 4);      // rows 9 and 8
  far.CleanRightOfVLine(-9, 0, 3);    // columns -8 and -7
  far.CleanLeftOfVLine(40, -10, 10);  // columns 39 and 38
  EXPECT_EQ(far.Picture(), kBelow);
}

TEST(Cleaners, GrayImagesUseTheirOwnValues) {
  Probe gray(kBelow, pf8bit);
  gray.CleanBelowHLine(0, 1, 4);
  EXPECT_EQ(gray.Picture(), kBelowCleaned);
  EXPECT_EQ(gray.GetPixelValue(0, 2), 255);
}

// ---- Reconnectors --------------------------------------------------------

// A 2-row line (rows 3 and 4) already erased. Column 2: a stroke crossing
// it; column 5: a stroke ending on it; column 7: one row short above.
const std::vector<std::string> kCut = {
    "..........",
    "..#..#....",
    "..#..#.#..",
    "..........",
    "..........",
    "..#....#..",
    "..#....#..",
    "..........",
};
const std::vector<std::string> kJoined = {
    "..........",
    "..#..#....",
    "..#..#.#..",
    "..#.......",
    "..#.......",
    "..#....#..",
    "..#....#..",
    "..........",
};

TEST(Reconnectors, BridgeOnlyStrokesTwoPixelsDeepOnBothSides) {
  Probe h(kCut);
  h.ReconnectAcrossHLine({0, 3, 9, 4});
  EXPECT_EQ(h.Picture(), kJoined);
  Probe v(Transposed(kCut));
  v.ReconnectAcrossVLine({3, 0, 4, 9});
  EXPECT_EQ(v.Picture(), Transposed(kJoined));
}

TEST(Reconnectors, NothingNearTheEdgeAndRangesClipped) {
  Probe nearTop(kCut);
  nearTop.ReconnectAcrossHLine({0, 1, 9, 4});  // Top - 2 < 0
  EXPECT_EQ(nearTop.Picture(), kCut);
  Probe nearBottom(kCut);
  nearBottom.ReconnectAcrossHLine({0, 3, 9, 6});  // Bottom + 2 = Height
  EXPECT_EQ(nearBottom.Picture(), kCut);
  Probe wide(kCut);
  wide.ReconnectAcrossHLine({-50, 3, 50, 4});
  EXPECT_EQ(wide.Picture(), kJoined);
  Probe tall(Transposed(kCut));
  tall.ReconnectAcrossVLine({3, -50, 4, 50});
  EXPECT_EQ(tall.Picture(), Transposed(kJoined));
}

TEST(EraseLineRect, FillCleanAndReconnect) {
  // Line rows 3..4 with a crossing stroke (column 2) and a one-pixel bump
  // above it (column 6).
  const std::vector<std::string> page = {
      "..........",
      "..#.......",
      "..#...#...",
      "##########",
      "##########",
      "..#.......",
      "..#.......",
      "..........",
  };
  Probe plain(page);
  plain.EraseHLineRect({0, 3, 9, 4}, false, false);
  EXPECT_EQ(plain.Picture()[2], "..#...#...");
  EXPECT_EQ(plain.Picture()[3], "..........");
  Probe full(page);
  full.EraseHLineRect({0, 3, 9, 4}, true, true);
  EXPECT_EQ(full.Picture()[2], "..#.......");
  EXPECT_EQ(full.Picture()[3], "..#.......");
  EXPECT_EQ(full.Picture()[4], "..#.......");
  Probe v(Transposed(page));
  v.EraseVLineRect({3, 0, 4, 9}, true, true);
  EXPECT_EQ(v.Picture(), Transposed(full.Picture()));
}

}  // namespace
