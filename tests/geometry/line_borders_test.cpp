#include <gtest/gtest.h>

#include <functional>

#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

using Black = std::function<bool(int32_t, int32_t)>;

// A two-level page of any served format: black where the predicate holds.
std::unique_ptr<TDIB> Page(int32_t w, int32_t h, TPixelFormat pf, const Black& black, int32_t dpi = 300) {
  uint32_t white = 1;
  if (pf == pf8bit) white = 255;
  if (pf == pf24bit) white = Rgb(255, 255, 255);
  if (pf == pf4bit) white = 15;
  return Image(w, h, pf, [&](int32_t x, int32_t y) { return black(x, y) ? 0u : white; }, dpi);
}

const TPixelFormat kServed[] = {pf1bit, pf8bit, pf24bit};

// 300 dpi and MaxBorderSize 0.5: strips 150 pixels deep, bands of 118 lines
// every 59 starting at 150. 386 lines hold four bands (150, 209, 268, 327);
// the last has only 59 lines and cannot show a line (more than 94 needed),
// so a line along the whole side is found in 3 of 4 bands: 75 percent.
constexpr int32_t kLong = 386, kWide = 400;

TEST(LineBorders, StraightLineAlongEachSide) {
  for (TPixelFormat pf : kServed) {
    SCOPED_TRACE(pf);
    auto left = Page(kWide, kLong, pf, [](int32_t x, int32_t) { return x == 40; });
    EXPECT_EQ(left->FindLineBorderLeft(0.5, 74), 40);
    auto right = Page(kWide, kLong, pf, [](int32_t x, int32_t) { return x == kWide - 1 - 40; });
    EXPECT_EQ(right->FindLineBorderRight(0.5, 74), kWide - 1 - 40);
    auto top = Page(kLong, kWide, pf, [](int32_t, int32_t y) { return y == 40; });
    EXPECT_EQ(top->FindLineBorderTop(0.5, 74), 40);
    auto bottom = Page(kLong, kWide, pf, [](int32_t, int32_t y) { return y == kWide - 1 - 40; });
    EXPECT_EQ(bottom->FindLineBorderBottom(0.5, 74), kWide - 1 - 40);
  }
}

TEST(LineBorders, LineInExactlyTheAskedShareOfBandsIsRejected) {
  auto left = Page(kWide, kLong, pf1bit, [](int32_t x, int32_t) { return x == 40; });
  EXPECT_EQ(left->FindLineBorderLeft(0.5, 75), 0);
  auto right = Page(kWide, kLong, pf1bit, [](int32_t x, int32_t) { return x == kWide - 41; });
  EXPECT_EQ(right->FindLineBorderRight(0.5, 75), kWide - 1);
  auto top = Page(kLong, kWide, pf1bit, [](int32_t, int32_t y) { return y == 40; });
  EXPECT_EQ(top->FindLineBorderTop(0.5, 75), 0);
  auto bottom = Page(kLong, kWide, pf1bit, [](int32_t, int32_t y) { return y == kWide - 41; });
  EXPECT_EQ(bottom->FindLineBorderBottom(0.5, 75), kWide - 1);
}

TEST(LineBorders, ExaminedColumnsAndBands) {
  struct Case {
    Black black;
    int32_t left;
  };
  const Case cases[] = {
      {[](int32_t x, int32_t) { return x == 149; }, 149},              // last column examined
      {[](int32_t x, int32_t) { return x == 150; }, 0},                // entry f is not
      {[](int32_t x, int32_t y) { return x == 40 && y < 150; }, 0},   // above the first band
      {[](int32_t x, int32_t y) { return x == 40 && y >= 150; }, 40},
  };
  for (const auto& c : cases) EXPECT_EQ(Page(kWide, kLong, pf1bit, c.black)->FindLineBorderLeft(0.5, 50), c.left);

  // The right walk starts one column in from the edge.
  auto edge = Page(kWide, kLong, pf1bit, [](int32_t x, int32_t) { return x == kWide - 1; });
  EXPECT_EQ(edge->FindLineBorderRight(0.5, 50), kWide - 1);
  auto inner = Page(kWide, kLong, pf1bit, [](int32_t x, int32_t) { return x == kWide - 2; });
  EXPECT_EQ(inner->FindLineBorderRight(0.5, 50), kWide - 2);
}

TEST(LineBorders, ALineNeedsMoreThanFourFifthsOfABand) {
  // A dashed line repeating every 59 rows: each full band of 118 rows holds
  // two dashes. 47-row dashes give 94 black pixels, exactly Round(118 x 0.8).
  for (const auto& [dash, expected] : {std::pair{47, 0}, std::pair{48, 40}}) {
    auto page = Page(kWide, kLong, pf1bit, [dash = dash](int32_t x, int32_t y) {
      return x == 40 && y >= 150 && (y - 150) % 59 < dash;
    });
    EXPECT_EQ(page->FindLineBorderLeft(0.5, 50), expected) << dash;
  }
}

TEST(LineBorders, SlantedLineIsFittedToTheBottomRow) {
  // A 3-pixel line that moves one column left every 100 rows going down:
  // column 80 at the top, 72 at the bottom row (799).
  const int32_t h = 800;
  auto page = Page(kWide, h, pf1bit, [](int32_t x, int32_t y) {
    const int32_t c = 80 - y / 100;
    return x >= c && x <= c + 2;
  });
  EXPECT_NEAR(page->FindLineBorderLeft(0.5, 50), 72, 1);
}

TEST(LineBorders, OtherFormatsAndEmptyBandsGiveNoBorder) {
  for (TPixelFormat pf : {pf4bit, pf16bit}) {
    auto page = Page(kWide, kLong, pf, [](int32_t x, int32_t) { return x == 40; });
    EXPECT_EQ(page->FindLineBorderLeft(0.5, 0), 0);
    EXPECT_EQ(page->FindLineBorderRight(0.5, 0), kWide - 1);
    EXPECT_EQ(page->FindLineBorderTop(0.5, 0), 0);
    EXPECT_EQ(page->FindLineBorderBottom(0.5, 0), kLong - 1);
  }
  // Below 4 dpi the bands step one pixel; the walk still ends.
  auto coarse = Page(60, 60, pf1bit, [](int32_t x, int32_t) { return x == 1; }, 3);
  EXPECT_EQ(coarse->FindLineBorderLeft(0.5, 0), 0);
  EXPECT_EQ(coarse->FindLineBorderBottom(0.5, 0), 59);
}

TEST(LineBorders, StripDeeperThanTheImageIsCut) {
  // 150 pixels deep on a page 100 wide: the profile stops at the far edge.
  auto narrow = Page(100, kLong, pf1bit, [](int32_t x, int32_t) { return x == 40; });
  EXPECT_EQ(narrow->FindLineBorderLeft(0.5, 50), 40);
  auto narrowRight = Page(100, kLong, pf1bit, [](int32_t x, int32_t) { return x == 59; });
  EXPECT_EQ(narrowRight->FindLineBorderRight(0.5, 50), 59);
  // So deep that the bands would start below the last row: no line.
  auto page = Page(kWide, kLong, pf1bit, [](int32_t x, int32_t) { return x == 40; });
  EXPECT_EQ(page->FindLineBorderLeft(10, 0), 0);
}

// 1197 rows: the middle third is rows 399 .. 798, 400 rows.
constexpr int32_t kThirds = 1197, kSide = 300;

bool Stripe(int32_t v) { return v >= 399 && v < 439; }  // 40 of the strip's 400

TEST(BorderChanges, DarkBorderGivingWayToThePage) {
  for (TPixelFormat pf : kServed) {
    SCOPED_TRACE(pf);
    // Columns of 400 black pixels, then 40 from column 30 on.
    auto left = Page(kSide, kThirds, pf, [](int32_t x, int32_t y) { return x < 30 || Stripe(y); });
    EXPECT_EQ(left->FindBorderChangeLeft(50, 0.5, true), 30);
    auto right = Page(kSide, kThirds, pf, [](int32_t x, int32_t y) { return x >= kSide - 30 || Stripe(y); });
    EXPECT_EQ(right->FindBorderChangeRight(50, 0.5, true), kSide - 31);
    auto top = Page(kThirds, kSide, pf, [](int32_t x, int32_t y) { return y < 30 || Stripe(x); });
    EXPECT_EQ(top->FindBorderChangeTop(50, 0.5, true), 30);
    auto bottom = Page(kThirds, kSide, pf, [](int32_t x, int32_t y) { return y >= kSide - 30 || Stripe(x); });
    EXPECT_EQ(bottom->FindBorderChangeBottom(50, 0.5, true), kSide - 31);
    // Looking for a rise instead finds none.
    EXPECT_EQ(left->FindBorderChangeLeft(50, 0.5, false), 0);
    EXPECT_EQ(right->FindBorderChangeRight(50, 0.5, false), kSide - 1);
  }
}

TEST(BorderChanges, LightMarginGivingWayToDark) {
  auto left = Page(kSide, kThirds, pf1bit, [](int32_t x, int32_t) { return x >= 30; });
  EXPECT_EQ(left->FindBorderChangeLeft(50, 0.5, false), 30);
  EXPECT_EQ(left->FindBorderChangeLeft(50, 0.5, true), 0);
}

TEST(BorderChanges, TheChangeMustExceedTheShare) {
  // 400 to 200 is a drop of exactly 50 percent.
  auto half = Page(kSide, kThirds, pf1bit, [](int32_t x, int32_t y) { return x < 30 || (y >= 399 && y < 599); });
  EXPECT_EQ(half->FindBorderChangeLeft(50, 0.5, true), 0);
  EXPECT_EQ(half->FindBorderChangeLeft(49, 0.5, true), 30);
}

TEST(BorderChanges, NoChangeAndOtherFormats) {
  auto white = Page(kSide, kThirds, pf1bit, [](int32_t, int32_t) { return false; });
  EXPECT_EQ(white->FindBorderChange(50, 0.5, true), Rect(0, 0, kSide - 1, kThirds - 1));
  auto four = Page(kSide, kThirds, pf4bit, [](int32_t x, int32_t) { return x < 30; });
  EXPECT_EQ(four->FindBorderChange(50, 0.5, true), Rect(0, 0, kSide - 1, kThirds - 1));
}

TEST(BorderChanges, AllFourSides) {
  auto framed = Page(600, 600, pf1bit, [](int32_t x, int32_t y) { return x < 30 || x >= 570 || y < 30 || y >= 570; });
  EXPECT_EQ(framed->FindBorderChange(50, 0.5, true), Rect(30, 30, 569, 569));
}

TEST(BorderChanges, StripWithoutDepth) {
  auto right = Page(kSide, kThirds, pf1bit, [](int32_t x, int32_t y) { return x >= kSide - 30 || Stripe(y); });
  EXPECT_EQ(right->FindBorderChangeRight(50, 0, true), kSide - 1);
  EXPECT_EQ(right->FindBorderChangeBottom(50, 0, true), kThirds - 1);
  auto left = Page(kSide, kThirds, pf1bit, [](int32_t x, int32_t y) { return x < 30 || Stripe(y); });
  EXPECT_EQ(left->FindBorderChangeLeft(50, 0, true), 0);
  // Deeper than the page: the walk stops at the far edge.
  EXPECT_EQ(left->FindBorderChangeLeft(50, 5, true), 30);
  EXPECT_EQ(right->FindBorderChangeRight(50, 5, true), kSide - 31);
}

}  // namespace
