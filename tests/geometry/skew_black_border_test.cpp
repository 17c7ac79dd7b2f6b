/*
 * Checks the four border-skew finders on drawn 900 x 1200 pages whose black borders slope by a
 * known amount. Each test describes its border as a predicate on x and y, Page paints it into an
 * image, and the angle returned is compared with the slope that was drawn. Positive angles mean a
 * page turned counter-clockwise, for all four edges alike. The remaining tests pin down the cases
 * that give 0, what happens to the line outputs then, and that the image stays untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

using Black = std::function<bool(int32_t, int32_t)>;

// Gray and colour pages carry a block of dark gray print in the middle, as
// real pages do: with levels 0 and 255 alone, Otsu's threshold would be 0,
// and half of it lets no pixel count as dark for the border walk.
std::unique_ptr<TDIB> Page(int32_t w, int32_t h, TPixelFormat pf, const Black& black, int32_t dpi = 200) {
  // One-bit pages keep print equal to white, so the middle block exists only in the 8-bit and
  // 24-bit formats.
  uint32_t white = 1, print = 1;
  if (pf == pf8bit) white = 255, print = 60;
  if (pf == pf24bit) white = Rgb(255, 255, 255), print = Rgb(60, 60, 60);
  return Image(w, h, pf, [&](int32_t x, int32_t y) {
    // Black is asked first, so a border reaching into the print block would still win over it.
    if (black(x, y)) return 0u;
    return x >= 400 && x < 600 && y >= 400 && y < 700 ? print : white;
  }, dpi);
}

constexpr int32_t W = 900, H = 1200;
// An edge that moves one pixel every 57 lines: atan(1/57) = 1.005 degrees.
constexpr double kOneStep = 1.005;
constexpr double kTolerance = 0.1;

TEST(SkewBlackBorder, PageWithoutBorderHasNoSkew) {
  auto white = Page(W, H, pf1bit, [](int32_t, int32_t) { return false; });
  EXPECT_EQ(white->FindSkewBlackBorderLeft(5, false), 0);
  EXPECT_EQ(white->FindSkewBlackBorderRight(5, false), 0);
  // Starting at 7 shows that the zeros below were written by the call.
  double m = 7, n = 7;
  EXPECT_EQ(white->FindSkewBlackBorderTop(5, false, &m, &n, 50), 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(white->FindSkewBlackBorderBottom(5, false, nullptr, nullptr, 50), 0);
}

TEST(SkewBlackBorder, SideEdges) {
  struct Case {
    const char* name;
    Black black;
    bool left;
    double angle;
  };
  // Over the page height y / 57 grows from 0 to 1199 / 57 = 21, so the left edge runs from column
  // 100 to 121 and the right one from 770 to 791.
  const Case cases[] = {
      {"left, moving right going down", [](int32_t x, int32_t y) { return x < 100 + y / 57; }, true, kOneStep},
      {"left, moving left going down", [](int32_t x, int32_t y) { return x < 100 + (H - 1 - y) / 57; }, true,
       -kOneStep},
      {"right, moving right going down", [](int32_t x, int32_t y) { return x >= W - 130 + y / 57; }, false,
       kOneStep},
      {"right, moving left going down", [](int32_t x, int32_t y) { return x >= W - 130 + (H - 1 - y) / 57; },
       false, -kOneStep},
  };
  for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit})
    for (const auto& c : cases) {
      // The same check runs for twelve pairs of edge and format; the trace tells which one failed.
      SCOPED_TRACE(std::string(c.name) + " pf " + std::to_string(pf));
      auto page = Page(W, H, pf, c.black);
      const double a = c.left ? page->FindSkewBlackBorderLeft(5, false) : page->FindSkewBlackBorderRight(5, false);
      EXPECT_NEAR(a, c.angle, kTolerance);
    }
}

TEST(SkewBlackBorder, TopAndBottomEdgesAndTheirLine) {
  struct Case {
    const char* name;
    Black black;
    bool top;
    double angle;
  };
  // Across the width the step reaches 899 / 57 = 15: the rising top edge goes from row 115 at the
  // left to row 100 at the right.
  const Case cases[] = {
      {"top rising", [](int32_t x, int32_t y) { return y < 100 + (W - 1 - x) / 57; }, true, kOneStep},
      {"top falling", [](int32_t x, int32_t y) { return y < 100 + x / 57; }, true, -kOneStep},
      {"bottom rising", [](int32_t x, int32_t y) { return y >= H - 130 - x / 57; }, false, kOneStep},
      {"bottom falling", [](int32_t x, int32_t y) { return y >= H - 130 - (W - 1 - x) / 57; }, false, -kOneStep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto page = Page(W, H, pf1bit, c.black);
    double m = 0, n = 0;
    const double a = c.top ? page->FindSkewBlackBorderTop(5, false, &m, &n, 50)
                           : page->FindSkewBlackBorderBottom(5, false, &m, &n, 50);
    EXPECT_NEAR(a, c.angle, kTolerance);
    // Rows count downwards, so a rising edge has a negative slope m: about -1/57 gives +1.005
    // degrees.
    EXPECT_NEAR(-std::atan(m) * 180 / M_PI, a, 1e-9);
    EXPECT_NE(n, 0);
  }
}

TEST(SkewBlackBorder, TurnedPageInAFullFrame) {
  // The page turned counter-clockwise: every edge gives the same angle,
  // although the other borders cross each strip at its ends.
  auto page = Page(W, H, pf1bit, [](int32_t x, int32_t y) {
    // Joins the four borders that gave +kOneStep one at a time in the tests above.
    return x < 100 + y / 57 || x >= W - 130 + y / 57 || y < 100 + (W - 1 - x) / 57 || y >= H - 130 - x / 57;
  });
  EXPECT_NEAR(page->FindSkewBlackBorderLeft(5, false), kOneStep, kTolerance);
  EXPECT_NEAR(page->FindSkewBlackBorderRight(5, false), kOneStep, kTolerance);
  EXPECT_NEAR(page->FindSkewBlackBorderTop(5, false, nullptr, nullptr, 50), kOneStep, kTolerance);
  EXPECT_NEAR(page->FindSkewBlackBorderBottom(5, false, nullptr, nullptr, 50), kOneStep, kTolerance);
}

TEST(SkewBlackBorder, NoAngleWithoutEnoughInliers) {
  auto page = Page(W, H, pf1bit, [](int32_t x, int32_t y) { return y < 100 + (W - 1 - x) / 57; });
  double m = 7, n = 7;
  // The same border gives an angle when the last argument is 50; with 100 the result is 0 and m
  // and n are cleared.
  EXPECT_EQ(page->FindSkewBlackBorderTop(5, false, &m, &n, 100), 0);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(n, 0);
}

TEST(SkewBlackBorder, ZeroMaxAngleGivesAStripWithoutWidth) {
  // Left and top borders are present, so their 0 comes from the zero maximum angle and not from a
  // blank page.
  auto page = Page(W, H, pf1bit, [](int32_t x, int32_t y) { return x < 100 + y / 57 || y < 100 + x / 57; });
  EXPECT_EQ(page->FindSkewBlackBorderLeft(0, false), 0);
  EXPECT_EQ(page->FindSkewBlackBorderRight(0, false), 0);
  double m = 7, n = 7;
  EXPECT_EQ(page->FindSkewBlackBorderTop(0, false, &m, &n, 0), 0);
  EXPECT_EQ(page->FindSkewBlackBorderBottom(0, false, &m, &n, 0), 0);
  EXPECT_EQ(m, 7);  // nothing written
  EXPECT_EQ(n, 7);
}

TEST(SkewBlackBorder, LightSpecksInsideTheBorder) {
  // White 6 x 6 specks across rows 40 .. 45 of a rising top border, in six
  // columns of every eight: their runs stop there unless they are closed.
  auto page = Page(W, H, pf1bit, [](int32_t x, int32_t y) {
    if (y >= 40 && y < 46 && x % 8 < 6) return false;
    return y < 100 + (W - 1 - x) / 57;
  });
  double m = 0, n = 0;
  // Unclosed, six columns of eight stop at the level row 40 and only a quarter reach the sloping
  // edge.
  EXPECT_EQ(page->FindSkewBlackBorderTop(5, false, &m, &n, 50), 0);
  EXPECT_NEAR(page->FindSkewBlackBorderTop(5, true, &m, &n, 50), kOneStep, kTolerance);
}

TEST(SkewBlackBorder, ImageIsLeftAlone) {
  auto page = Page(W, H, pf8bit, [](int32_t x, int32_t y) { return x < 100 + y / 57; });
  const auto before = Block(*page);
  // Passing true also runs the closing of specks, which must leave no trace in the page.
  page->FindSkewBlackBorderLeft(5, true);
  EXPECT_EQ(Block(*page), before);
  EXPECT_EQ(page->PixelFormat(), pf8bit);
}

TEST(SkewBlackBorder, EmptyImageRaisesOverflow) {
  TDIB empty;
  // An image without a size throws instead of returning 0 as a borderless page does.
  EXPECT_THROW(empty.FindSkewBlackBorderLeft(5, false), EIntOverflow);
  EXPECT_THROW(empty.FindSkewBlackBorderBottom(5, false, nullptr, nullptr, 0), EIntOverflow);
}

}  // namespace
