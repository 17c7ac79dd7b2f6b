#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "cheque_fixtures.h"
#include "iqa/ChequeMeasures.h"

using namespace newvcl32;
using cheque::Black;
using cheque::Page;
using fixtures::MessageOf;

namespace {

// Paints n one-pixel specks on a grid of step 3 from (x0, y0), row by row
// within columns x0 .. x1.
void Specks(TDIB& d, int32_t n, int32_t x0, int32_t y0, int32_t x1) {
  const int32_t perRow = (x1 - x0) / 3 + 1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t x = x0 + 3 * (i % perRow), y = y0 + 3 * (i / perRow);
    Black(d, x, y, x, y);
  }
}

}  // namespace

TEST(CalcNoise, RequiresOneBitImage) {
  auto gray = fixtures::Blank(100, 100, pf8bit);
  EXPECT_EQ(MessageOf([&] { iqa::CalcNoise(*gray, 3, 3); }), "This operation requires 1 bit per pixel bitmap !");
}

TEST(CalcNoise, NoBlackInTheScanAreaGivesZero) {
  auto page = Page(400, 400, 100);  // scan area (25, 25, 375, 375)
  Black(*page, 5, 5, 7, 7);
  Black(*page, 380, 200, 380, 200);
  EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), 0);
}

// A square inch at 100 dpi: the result is the count. The scan area is
// (25, 25, 75, 75), one pixel wider on the right and at the bottom.
TEST(CalcNoise, CountsSpecksThatFitAndReachTheScanArea) {
  struct Case {
    const char* what;
    TRect speck;
    int32_t count;
  };
  const Case cases[] = {
      {"single pixel", {50, 50, 50, 50}, 1},
      {"3 x 3", {40, 40, 42, 42}, 1},
      {"3 wide, 4 high", {40, 40, 42, 43}, 0},
      {"4 wide, 1 high", {40, 40, 43, 40}, 0},
      {"wholly in the left margin", {10, 50, 12, 50}, 0},
      {"one pixel in from the left", {23, 50, 25, 50}, 1},
      {"last column of the scan area", {75, 50, 77, 50}, 1},
      {"right margin", {76, 50, 78, 50}, 0},
      {"last row of the scan area", {50, 75, 50, 77}, 1},
      {"bottom margin", {50, 76, 50, 78}, 0},
      {"2 x 5 with 3 rows inside", {40, 22, 41, 26}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto page = Page(100, 100, 100);
    Black(*page, c.speck.Left, c.speck.Top, c.speck.Right, c.speck.Bottom);
    EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), c.count);
  }
}

TEST(CalcNoise, LargeComponentsAndDiagonalNeighboursAreNotSpecks) {
  auto page = Page(100, 100, 100);
  Black(*page, 30, 30, 60, 32);  // a stroke
  Black(*page, 40, 50, 40, 50);  // two pixels touching at a corner: one speck
  Black(*page, 41, 51, 41, 51);
  EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), 1);
}

TEST(CalcNoise, ScalesByTheWholeImageAreaHalvesToEven) {
  // 1700 x 800 at 200 dpi is 34 square inches.
  struct Case {
    int32_t specks, result;
  };
  for (const Case c : {Case{17, 0}, Case{51, 2}, Case{68, 2}, Case{85, 2}, Case{0, 0}}) {
    SCOPED_TRACE(c.specks);
    auto page = Page(1700, 800, 200);
    Specks(*page, c.specks, 100, 100, 1500);
    EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), c.result);
  }
}

TEST(CalcNoise, DefaultLimitIsHalfAMillimetre) {
  // A square inch at each resolution, so that the result is the count.
  struct Case {
    int32_t dpi, limit;
  };
  for (const Case c : {Case{200, 4}, Case{100, 2}, Case{50, 1}, Case{20, 2}}) {
    SCOPED_TRACE(c.dpi);
    for (const int32_t length : {c.limit, c.limit + 1}) {
      auto across = Page(c.dpi, c.dpi, c.dpi);
      const int32_t mid = c.dpi / 2 - 1;
      Black(*across, mid, mid, mid + length - 1, mid);
      EXPECT_EQ(iqa::CalcNoise(*across, 0, 1), length == c.limit ? 1 : 0);
      auto down = Page(c.dpi, c.dpi, c.dpi);
      Black(*down, mid, mid, mid, mid + length - 1);
      EXPECT_EQ(iqa::CalcNoise(*down, 1, -5), length == c.limit ? 1 : 0);
    }
  }
}

TEST(CalcNoise, EachAxisTakesItsOwnResolution) {
  // 100 x 200 pixels at 100 x 200 dpi: the width limit is 2, the height one 4.
  auto page = Page(100, 200, 100, 200);
  Black(*page, 40, 80, 41, 83);
  EXPECT_EQ(iqa::CalcNoise(*page, 0, 0), 1);
  Black(*page, 60, 80, 62, 80);
  EXPECT_EQ(iqa::CalcNoise(*page, 0, 0), 1);
}

TEST(CalcNoise, ImageUnderHalfAnInchHasNoScanArea) {
  for (const auto& [w, h] : {std::pair{99, 400}, std::pair{400, 99}}) {
    auto page = Page(w, h, 200);
    Black(*page, w / 2, h / 2, w / 2, h / 2);
    EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), 0);
  }
}

TEST(CalcNoise, ZeroResolutionGivesZero) {
  auto page = Page(100, 100, 0);
  Black(*page, 50, 50, 50, 50);
  EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), 0);
}

TEST(CalcNoise, TinyResolutionsClipTheScanAreaToTheImage) {
  // At 1 dpi the quarter inch rounds to 0: every pixel is in the scan area,
  // the last column included. Two specks on 3 x 1 pixels: 2 / 3 rounds to 1.
  auto page = Page(3, 1, 1);
  Black(*page, 0, 0, 0, 0);
  Black(*page, 2, 0, 2, 0);
  EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), 1);
  auto single = Page(1, 1, 1);
  Black(*single, 0, 0, 0, 0);
  EXPECT_EQ(iqa::CalcNoise(*single, 3, 3), 1);
}

TEST(CalcNoise, CountTimesResolutionsBeyond32BitsIsCounted) {
  // 2601 specks at 2000 dpi: 2601 x 2000 x 2000 does not fit 32 bits.
  // 10,404,000,000 / (1100 x 1100) = 8598.35.
  auto page = Page(1100, 1100, 2000);  // scan area (500, 500, 600, 600)
  for (int32_t y = 500; y <= 600; y += 2)
    for (int32_t x = 500; x <= 600; x += 2) Black(*page, x, y, x, y);
  EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), 8598);
  // 40,000 specks at 300 dpi, the engine's own resolution.
  auto field = Page(760, 760, 300);  // scan area (75, 75, 685, 685)
  Specks(*field, 40000, 80, 80, 677);
  EXPECT_EQ(iqa::CalcNoise(*field, 3, 3), 6233);  // 40000 x 90000 / 577600 = 6232.69
}

TEST(CalcNoise, NegativeResolutionIsNoResolution) {
  // A header with negative pixels per metre: no margin, no scan area outside
  // the image, and the result of a resolution of 0.
  for (const auto& [dx, dy] : {std::pair{-300, 300}, std::pair{300, -300}, std::pair{-1, -1}}) {
    SCOPED_TRACE(std::to_string(dx) + " x " + std::to_string(dy));
    auto page = Page(100, 100, dx, dy);
    Black(*page, 0, 0, 0, 0);
    Black(*page, 50, 50, 50, 50);
    Black(*page, 99, 99, 99, 99);
    EXPECT_EQ(iqa::CalcNoise(*page, 3, 3), 0);
    EXPECT_EQ(iqa::CalcNoise(*page, 0, 0), 0);
  }
}
