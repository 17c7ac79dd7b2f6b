#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MonoPage;
using fixtures::Rows;

namespace {

TRect R(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }

// A page w x h with a bar `thick` columns wide leaning `lean` columns to the
// right per row going up (negative: to the left), its bottom-left corner at
// (x0, y1), covering rows y0 .. y1.
std::unique_ptr<TDIB> LeaningBar(int32_t w, int32_t h, int32_t x0, int32_t y0, int32_t y1, double lean,
                                 int32_t thick) {
  auto d = MonoPage(w, h);
  for (int32_t y = y0; y <= y1; ++y) {
    const int32_t left = x0 + int32_t(std::lround((y1 - y) * lean));
    for (int32_t x = left; x < left + thick; ++x) d->SetPixelValue(x, y, d->GetBlackValue());
  }
  return d;
}

struct Counts {
  int32_t r0, r45, r90, r135;
  bool operator==(const Counts&) const = default;
};

Counts ChainCodes(const TDIB& d) {
  Counts c{-1, -1, -1, -1};
  d.ChainCodesCount(c.r0, c.r45, c.r90, c.r135);
  return c;
}

TEST(ChainCodesCount, ThinStrokesCountTheirDirections) {
  // A one-pixel stroke erodes away whole, so all of it is outline.
  auto vertical = MonoPage(12, 10, {R(5, 1, 5, 8)});
  EXPECT_EQ(ChainCodes(*vertical), (Counts{0, 0, 7, 0}));
  auto horizontal = MonoPage(12, 10, {R(2, 4, 9, 4)});
  EXPECT_EQ(ChainCodes(*horizontal), (Counts{7, 0, 0, 0}));
  // Rising to the right: (2, 8), (3, 7) .. (8, 2); the first pixel has no
  // lower-left neighbour.
  auto rising = MonoPage(12, 10);
  for (int32_t i = 0; i <= 6; ++i) rising->SetPixelValue(2 + i, 8 - i, 0);
  EXPECT_EQ(ChainCodes(*rising), (Counts{0, 6, 0, 0}));
  auto falling = MonoPage(12, 10);
  for (int32_t i = 0; i <= 6; ++i) falling->SetPixelValue(2 + i, 2 + i, 0);
  EXPECT_EQ(ChainCodes(*falling), (Counts{0, 0, 0, 6}));
}

TEST(ChainCodesCount, FirstColumnAndFirstAndLastRowsAreNotVisited) {
  // Strokes on row 0, row H - 1 and column 0 only count as neighbours.
  auto d = MonoPage(8, 6, {R(0, 0, 7, 0), R(0, 5, 7, 5), R(0, 0, 0, 5)});
  const Counts c = ChainCodes(*d);
  // Column 1 of rows 1 .. 4 is white: no visited pixel is black.
  EXPECT_EQ(c, (Counts{0, 0, 0, 0}));
}

TEST(ChainCodesCount, EmptyImageRaises) {
  TDIB d;
  int32_t a, b, c, e;
  EXPECT_THROW(d.ChainCodesCount(a, b, c, e), EIntOverflow);
}

struct EdgeCase {
  TRect black;
  TRect area;
  int32_t expected;
};

TEST(CountEdgePixels, SolidAreasCountTheirBorder) {
  const std::vector<EdgeCase> cases = {
      {R(0, 0, 9, 9), R(0, 0, 9, 9), 36},        // 2w + 2h - 4
      {R(2, 3, 8, 6), R(0, 0, 19, 19), 2 * 7 + 2 * 4 - 4},
      {R(5, 5, 5, 5), R(0, 0, 19, 19), 1},       // a single pixel
      {R(3, 3, 8, 3), R(0, 0, 19, 19), 6},       // one row: every pixel
      {R(0, 0, 19, 19), R(5, 5, 14, 14), 36},    // the area's edge is an edge
  };
  for (const EdgeCase& c : cases) {
    auto d = MonoPage(20, 20, {c.black});
    EXPECT_EQ(d->CountEdgePixels(c.area), c.expected) << c.black.Left << "," << c.black.Top;
  }
}

TEST(CountEdgePixels, GrayAreasAreTakenToOneBit) {
  auto d = fixtures::Gray(12, 12, [](int32_t x, int32_t y) { return x >= 2 && x <= 6 && y >= 2 && y <= 6 ? 0 : 255; });
  EXPECT_EQ(d->CountEdgePixels(R(0, 0, 11, 11)), 16);
  EXPECT_EQ(d->PixelFormat(), pf8bit);
}

TEST(CountEdgePixelsPercentage, SolidTenByTen) {
  auto d = MonoPage(10, 10, {R(0, 0, 9, 9)});
  EXPECT_DOUBLE_EQ(d->CountEdgePixelsPercentage(R(0, 0, 9, 9)), 45.0);
}

TEST(Shear, FiveRowsOfInkOnlyClearTheRowPadding) {
  auto d = MonoPage(10, 12, {R(2, 3, 3, 7)});
  for (int32_t y = 0; y < 12; ++y) d->ScanLine(y)[1] |= 0x3F;  // bits past column 9
  const auto before = Rows(*d, 0);
  d->Shear();
  EXPECT_EQ(Rows(*d, 0), before);
  for (int32_t y = 0; y < 12; ++y) EXPECT_EQ(d->ScanLine(y)[1] & 0x3F, 0);
}

TEST(Shear, ARowWithoutInkStandsForTheMiddleColumn) {
  // Ink in column 4 of rows 2 .. 9 but row 4 (top + 2): its edge becomes
  // Width shr 1 = 10; the bottom edge (row 7) is 4. slope = 6 / 7, and row y
  // moves by rnd((y - 6) x 6 / 7).
  auto d = MonoPage(20, 12, {R(4, 2, 4, 3), R(4, 5, 4, 9)});
  d->Shear();
  for (int32_t y : {2, 3, 5, 6, 7, 8, 9}) {
    const int32_t moved = 4 + int32_t(Round(Extended(y - 6) * 6 / 7));
    EXPECT_EQ(d->FindBlackLeftPixel(y), moved) << "row " << y;
  }
}

TEST(Shear, StraightensALeaningBar) {
  auto d = LeaningBar(60, 40, 10, 5, 34, 0.5, 3);
  EXPECT_GT(d->FindBlackLeftPixel(7) - d->FindBlackLeftPixel(32), 10);
  d->Shear();
  // The edge difference of rows 7 and 32 is spread over the 29 rows from
  // the first to the last row of ink, so 4 / 29 of it remains.
  EXPECT_LE(std::abs(d->FindBlackLeftPixel(7) - d->FindBlackLeftPixel(32)), 2);
}

TEST(EvaluateSlant, OneRowAreaIsZero) {
  auto d = LeaningBar(40, 40, 5, 5, 34, 0.5, 3);
  EXPECT_EQ(d->EvaluateSlant(R(0, 10, 39, 10), 5), 0.0);
  EXPECT_EQ(d->EvaluateSlant(R(0, 10, 39, 9), 5), 0.0);
}

TEST(EvaluateSlant, UprightStrokesHaveNoSlant) {
  auto d = MonoPage(40, 40, {R(10, 5, 13, 34), R(25, 5, 28, 34)});
  EXPECT_EQ(d->EvaluateSlant(R(0, 0, 39, 39), 5), 0.0);
}

TEST(EvaluateSlant, LeanToTheRightIsNegativeAndToTheLeftPositive) {
  auto right = LeaningBar(60, 50, 5, 5, 44, 0.5, 4);
  auto left = LeaningBar(60, 50, 30, 5, 44, -0.5, 4);
  const double r1 = right->EvaluateSlant(R(0, 0, 59, 49), 1);
  const double l1 = left->EvaluateSlant(R(0, 0, 59, 49), 1);
  EXPECT_LT(r1, -10.0);
  EXPECT_GT(l1, 10.0);
  EXPECT_NEAR(r1, -l1, 3.0);
  // More passes shear the area by the angle found and add what remains.
  EXPECT_LT(right->EvaluateSlant(R(0, 0, 59, 49), 5), r1);
}

TEST(CorrectLocalSlant, StraightensALeaningBarKeepingTheTopRow) {
  auto d = LeaningBar(60, 40, 10, 5, 34, 0.5, 3);
  const auto top = Rows(*d, 0)[0];
  const double before = d->EvaluateSlant(R(0, 0, 59, 39), 1);
  d->CorrectLocalSlant(3);
  EXPECT_EQ(Rows(*d, 0)[0], top);
  const double after = d->EvaluateSlant(R(0, 0, 59, 39), 1);
  EXPECT_LT(before, -10.0);
  EXPECT_LT(std::fabs(after), std::fabs(before) * 0.8);
  // The bottom rows moved to the right, toward the top of the bar.
  EXPECT_GT(d->FindBlackLeftPixel(34), 10);
}

TEST(CorrectLocalSlant, BlankPageStaysBlankAndTinyImagesRaise) {
  auto d = MonoPage(20, 10);
  d->CorrectLocalSlant(0);
  EXPECT_EQ(d->FindBlackTopLine(), -1);
  auto flat = MonoPage(20, 1);
  EXPECT_THROW(flat->CorrectLocalSlant(1), EIntOverflow);
  TDIB empty;
  EXPECT_THROW(empty.CorrectLocalSlant(1), EIntOverflow);
}

}  // namespace
