/*
 * Checks two ways of resizing: MultiplyResolution doubles an image in place and fills the new
 * pixels with means, while ScaleAndCenterTo draws a rectangle of one image into another, keeping
 * its proportions and painting the margins white. The expected levels are worked out by hand or
 * recomputed from the source pixels, so the tests fix the rounding of halves to even, the centring
 * and the treatment of borders. Rectangles include their right and bottom edges. The remaining
 * cases cover empty images and rectangles that do not fit.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Blank;
using fixtures::ExpectMessage;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Levels;
using fixtures::PixelRows;
using fixtures::Rgb;

namespace {

// ---- MultiplyResolution -----------------------------------------------------

TEST(MultiplyResolution, InBetweenPixelsArePulledTowardTheWhiteFrame) {
  auto d = Gray(Levels{{10, 30}});
  d->MultiplyResolution(2);
  // Outside the image counts as 255. Diagonal centres come first: (10 + 30 + 255 + 255) / 4 =
  // 137.5 -> 138. The pixel between 10 and 30 then averages them with the centres below and above:
  // (10 + 30 + 138 + 138) / 4 = 79. At the right end, (30 + 255 + 199 + 199) / 4 = 170.75 -> 171.
  EXPECT_EQ(PixelRows(*d), (Levels{{10, 79, 30, 171}, {149, 138, 156, 199}}));
}

TEST(MultiplyResolution, KeepsEveryInputPixelAtEvenCoordinatesAndDoublesTheSize) {
  struct Case {
    int32_t w, h;
    TPixelFormat pf;
  };
  for (const Case& c : {Case{5, 3, pf8bit}, Case{1, 1, pf8bit}, Case{4, 7, pf24bit}, Case{9, 2, pf4bit}}) {
    // A 4-bit pixel holds 0 to 15, so the pattern is reduced to what the format can store and read
    // back.
    const int32_t mod = c.pf == pf4bit ? 16 : 256;
    auto value = [&](int32_t x, int32_t y) {
      const int32_t v = (x * 37 + y * 91) % mod;
      return c.pf == pf24bit ? int32_t(Rgb(uint32_t(v), uint32_t(255 - v), uint32_t(x))) : v;
    };
    auto d = Image(c.w, c.h, c.pf, value);
    // The argument does not set the scale: with 7 the sides still come out doubled, as with 2.
    d->MultiplyResolution(7);
    ASSERT_EQ(d->Width(), uint32_t(2 * c.w));
    ASSERT_EQ(d->Height(), uint32_t(2 * c.h));
    EXPECT_EQ(d->PixelFormat(), c.pf);
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) EXPECT_EQ(d->GetPixelValue(2 * x, 2 * y), value(x, y)) << x << "," << y;
  }
}

TEST(MultiplyResolution, UniformWhiteStaysWhiteAndResolutionIsKept) {
  // White is the one level the white surroundings cannot shift; a darker uniform image would come
  // out lighter along its edges.
  auto d = Image(6, 4, pf8bit, 255, 200);
  d->MultiplyResolution(2);
  for (const auto& row : PixelRows(*d))
    for (int v : row) EXPECT_EQ(v, 255);
  EXPECT_EQ(d->XResolution(), 200);
  EXPECT_EQ(d->YResolution(), 200);
}

TEST(MultiplyResolution, InnerCentreIsTheMeanOfItsFourInputs) {
  // Halves round to even: (10 + 20 + 30 + 40) / 4 = 25; (1 + 2 + 2 + 1) / 4 = 1.5 -> 2.
  auto d = Gray(Levels{{10, 20, 0}, {30, 40, 0}, {0, 0, 0}});
  d->MultiplyResolution(2);
  EXPECT_EQ(d->GetPixelValue(1, 1), 25);
  auto e = Gray(Levels{{1, 2, 0}, {2, 1, 0}, {0, 0, 0}});
  e->MultiplyResolution(2);
  EXPECT_EQ(e->GetPixelValue(1, 1), 2);
}

TEST(MultiplyResolution, EmptyImageRaisesOverflow) {
  TDIB empty;
  EXPECT_THROW(empty.MultiplyResolution(2), EIntOverflow);
}

// ---- ScaleAndCenterTo -------------------------------------------------------

TEST(ScaleAndCenterTo, ShrinksByBlockMeansAndCentresVertically) {
  auto src = Gray(200, 100, [](int32_t x, int32_t y) { return (x * 3 + y * 5) % 200; });
  // The target starts at 7, so margins of 255 prove that they are painted and not merely skipped.
  auto target = Image(100, 100, pf8bit, 7);
  src->ScaleAndCenterTo(Rect(0, 0, 199, 99), *target);
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 100; ++x) {
      if (y < 25 || y > 74) {
        EXPECT_EQ(target->GetPixelValue(x, y), 255) << x << "," << y;
        continue;
      }
      // 200 x 100 shrinks by 2 to 100 x 50, which leaves 25 rows above and below; target row 25
      // therefore reads source rows 0 and 1.
      const int32_t sx = 2 * x, sy = 2 * (y - 25);
      const int32_t sum = src->GetPixelValue(sx, sy) + src->GetPixelValue(sx + 1, sy) +
                          src->GetPixelValue(sx, sy + 1) + src->GetPixelValue(sx + 1, sy + 1);
      EXPECT_EQ(target->GetPixelValue(x, y), int32_t(Round(Extended(sum) / 4))) << x << "," << y;
    }
}

TEST(ScaleAndCenterTo, EnlargesByRepeatingSourcePixelsAndCentresHorizontally) {
  auto src = Gray(30, 30, [](int32_t x, int32_t y) { return x + 10 * y; });
  auto target = Image(40, 20, pf8bit, 0);
  // The 10 x 10 rectangle at (5, 5): f = 0.5, drawn 20 x 20 from column 10.
  src->ScaleAndCenterTo(Rect(5, 5, 14, 14), *target);
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      // Target pixel (13, 4), for instance, shows source pixel (5 + 1, 5 + 2), whose level is 6 +
      // 70 = 76.
      const int32_t expected = (x < 10 || x >= 30) ? 255 : src->GetPixelValue(5 + (x - 10) / 2, 5 + y / 2);
      EXPECT_EQ(target->GetPixelValue(x, y), expected) << x << "," << y;
    }
}

TEST(ScaleAndCenterTo, SinglePixelFillsASquareTarget) {
  auto src = Gray(Levels{{1, 2}, {3, 99}});
  auto target = Image(5, 5, pf8bit, 0);
  // Equal corners still span one pixel, because the right and bottom edges belong to the
  // rectangle.
  src->ScaleAndCenterTo(Rect(1, 1, 1, 1), *target);
  for (const auto& row : PixelRows(*target))
    for (int v : row) EXPECT_EQ(v, 99);
}

TEST(ScaleAndCenterTo, TwentyFourBitValuesAreWrittenUnconverted) {
  // Three different channel bytes, so a gray conversion or a wrong channel could not pass for the
  // low byte.
  const int32_t colour = int32_t(Rgb(0x12, 0x34, 0x56));
  auto src = Image(1, 1, pf24bit, colour);
  auto target = Image(2, 2, pf8bit, 0);
  src->ScaleAndCenterTo(Rect(0, 0, 0, 0), *target);
  EXPECT_EQ(target->GetPixelValue(0, 0), 0x12);  // the low byte of the packed value
}

// A 7 x 4 rectangle into a 4 x 2 Target: f = 2 and Round(3.5) = 4 target
// columns, so the last block would reach an eighth column, past the
// rectangle and here past the image's right edge.
TEST(ScaleAndCenterTo, LastBlockCountsOnlyPixelsInsideTheRectangle) {
  // Columns 0 to 5 hold 10, 20 and 30 in pairs and column 6 holds 41 + y. The last block of the
  // second row is thus (43 + 44) / 2 = 43.5 -> 44.
  auto src = Gray(7, 4, [](int32_t x, int32_t y) { return x == 6 ? 41 + y : 10 * (x / 2 + 1); });
  auto target = Image(4, 2, pf8bit, 0);
  src->ScaleAndCenterTo(Rect(0, 0, 6, 3), *target);
  EXPECT_EQ(PixelRows(*target), (Levels{{10, 20, 30, 42}, {10, 20, 30, 44}}));  // (41 + 42) / 2 = 41.5 -> 42
}

TEST(ScaleAndCenterTo, RectangleOutsideTheImageIsRefusedBeforeAnyChange) {
  auto src = Gray(Levels{{1, 2}, {3, 4}});
  auto target = Image(3, 3, pf8bit, 5);
  // In turn: one column too wide, a negative left edge, left beyond right, and top beyond bottom.
  for (const TRect& r : {Rect(0, 0, 2, 1), Rect(-1, 0, 1, 1), Rect(1, 0, 0, 1), Rect(0, 1, 1, 0)})
    ExpectMessage([&] { src->ScaleAndCenterTo(r, *target); }, "Invalid rect !");
  EXPECT_EQ(target->GetPixelValue(1, 1), 5);
}

TEST(ScaleAndCenterTo, TargetWithoutPixelsRaisesTheDivisionError) {
  auto src = Gray(Levels{{1, 2}, {3, 4}});
  TDIB empty;
  EXPECT_ANY_THROW(src->ScaleAndCenterTo(Rect(0, 0, 1, 1), empty));
}

}  // namespace
