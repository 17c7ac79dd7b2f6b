// Black border corners and skew by segment sweeps: which side is swept,
// how far the far end moves, the angles and the crop rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Image;

namespace {

double AsinDeg(double k) { return std::asin(k) * 180 / std::numbers::pi; }

// A 40 x 30 page whose rows 0-5 are a dark band; row 0 holds one light pixel
// at x = 38, so the left half of row 0 is the darker one. Below the band the
// page is light. black/white are the depth's values.
std::unique_ptr<TDIB> Band(TPixelFormat pf, int32_t black, int32_t white) {
  return Image(40, 30, pf, [=](int32_t x, int32_t y) { return y <= 5 && !(y == 0 && x == 38) ? black : white; });
}

// A 120 x 60 1-bit page under a dark wedge: rows 0-9 dark, row 9 with one
// light pixel at x = 118, then the wedge's lower edge falling by 6 rows from
// the left edge to the right one.
std::unique_ptr<TDIB> Wedge() {
  return Image(120, 60, pf1bit, [](int32_t x, int32_t y) {
    const bool dark = (y <= 9 && !(y == 9 && x == 118)) || (y > 9 && (y - 9) * 119 <= x * 6);
    return dark ? 0 : 1;
  });
}

}  // namespace

TEST(BorderCornerSweeps, TopBandMovesTheFarCornerDown) {
  struct Case {
    TPixelFormat pf;
    int32_t black, white;
  };
  for (Case c : {Case{pf1bit, 0, 1}, Case{pf8bit, 0, 255}, Case{pf24bit, 0, int32_t(fixtures::Rgb(255, 255, 255))}}) {
    SCOPED_TRACE(int(c.pf));
    auto d = Band(c.pf, c.black, c.white);
    TPoint p1, p2, p3, p4;
    // (1, 1, 38, 28) grows by one pixel on each side to the whole image.
    d->FindBlackBorderPoints(5, 30, Rect(1, 1, 38, 28), p1, p2, p3, p4);
    EXPECT_EQ(p1, Point(0, 0));
    EXPECT_EQ(p2, Point(39, 5));  // the far end stops at the band's last row
    EXPECT_EQ(p3, Point(39, 29));
    EXPECT_EQ(p4, Point(0, 29));
  }
}

TEST(BorderCornerSweeps, ReachBoundsTheFarEnd) {
  // sin(2 degrees) x 40 rounds to 1: the far end moves one row at most.
  auto d = Band(pf1bit, 0, 1);
  TPoint p1, p2, p3, p4;
  d->FindBlackBorderPoints(5, 2, Rect(1, 1, 38, 28), p1, p2, p3, p4);
  EXPECT_EQ(p2, Point(39, 1));
  // A negative angle gives no offset at all.
  d->FindBlackBorderPoints(5, -10, Rect(1, 1, 38, 28), p1, p2, p3, p4);
  EXPECT_EQ(p2, Point(39, 0));
}

TEST(BorderCornerSweeps, EvenFrameIsNotSwept) {
  // An upright page in an even frame: both halves of every inner line are
  // equally dark, the corners stay at the grown rectangle.
  auto d = Image(60, 40, pf1bit, [](int32_t x, int32_t y) { return x < 5 || y < 5 || x >= 55 || y >= 35 ? 0 : 1; });
  const TRect r = d->FindBlackBorder(1.0, 0);
  ASSERT_EQ(r, Rect(5, 5, 54, 34));
  TPoint p1, p2, p3, p4;
  d->FindBlackBorderPoints(1.0, 5, r, p1, p2, p3, p4);
  EXPECT_EQ(p1, Point(4, 4));
  EXPECT_EQ(p2, Point(55, 4));
  EXPECT_EQ(p3, Point(55, 35));
  EXPECT_EQ(p4, Point(4, 35));
  double h = 1, v = 1;
  EXPECT_EQ(d->DetectSkewUsingBlackBorders(1.0, 5, h, v), 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(v, 0);
}

TEST(BorderCornerSweeps, ZeroRectangleGrowsToTwoByTwo) {
  auto d = Image(30, 20, pf1bit, 1);
  TPoint p1, p2, p3, p4;
  d->FindBlackBorderPoints(1.0, 5, Rect(0, 0, 0, 0), p1, p2, p3, p4);
  EXPECT_EQ(p1, Point(0, 0));
  EXPECT_EQ(p2, Point(1, 0));
  EXPECT_EQ(p3, Point(1, 1));
  EXPECT_EQ(p4, Point(0, 1));
}

TEST(BorderCornerSweeps, RectangleOutsideTheImageIsCut) {
  // Every segment must stay inside the image, also for a rectangle and an
  // angle that reach past its edges.
  auto d = Band(pf8bit, 0, 255);
  TPoint p1, p2, p3, p4;
  d->FindBlackBorderPoints(50, 89, Rect(-20, -20, 500, 500), p1, p2, p3, p4);
  for (const TPoint& p : {p1, p2, p3, p4}) {
    EXPECT_GE(p.X, 0);
    EXPECT_LE(p.X, 39);
    EXPECT_GE(p.Y, 0);
    EXPECT_LE(p.Y, 29);
  }
}

TEST(BorderCornerSweeps, OtherDepthsKeepTheGrownCorners) {
  auto d = Image(30, 20, pf4bit, 0);
  TPoint p1, p2, p3, p4;
  d->FindBlackBorderPoints(1.0, 5, Rect(3, 3, 20, 10), p1, p2, p3, p4);
  EXPECT_EQ(p1, Point(2, 2));
  EXPECT_EQ(p3, Point(21, 11));
}

TEST(BorderCornerSweeps, EmptyImageRaisesOverflow) {
  TDIB empty;
  TPoint p1, p2, p3, p4;
  EXPECT_THROW(empty.FindBlackBorderPoints(1.0, 5, Rect(0, 0, 0, 0), p1, p2, p3, p4), EIntOverflow);
}

TEST(BorderCornerSweeps, SkewFromAWedge) {
  auto d = Wedge();
  const TRect r = d->FindBlackBorder(10, 0);
  ASSERT_EQ(r, Rect(0, 10, 119, 59));
  TPoint p1, p2, p3, p4;
  d->FindBlackBorderPoints(10, 10, r, p1, p2, p3, p4);
  EXPECT_EQ(p1, Point(0, 9));
  EXPECT_GE(p2.Y, 14);  // about the wedge's depth of 6 rows below row 9
  EXPECT_LE(p2.Y, 16);
  EXPECT_EQ(p3, Point(119, 59));
  EXPECT_EQ(p4, Point(0, 59));

  double h = 0, v = 1;
  const double a = d->DetectSkewUsingBlackBorders(10, 10, h, v);
  EXPECT_NEAR(h, AsinDeg(double(p1.Y - p2.Y) / 119), 1e-9);  // R's width, not the grown one's
  EXPECT_LT(h, -2);
  EXPECT_EQ(v, 0);
  EXPECT_NEAR(a, h / 2, 1e-12);
}

TEST(BorderCornerSweeps, CombinedAngle) {
  struct Case {
    double h, v, result;
  };
  for (Case c : {Case{0.5, -0.3, 0}, Case{0.5, 0.3, 0.4}, Case{0, -0.4, -0.2}, Case{-0.5, 0.3, 0}, Case{0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << c.h << ", " << c.v);
    EXPECT_DOUBLE_EQ(SkewFromBorderAngles(c.h, c.v), c.result);
  }
}

TEST(BorderCornerSweeps, RectangleByAggressivity) {
  const TPoint p1{5, 3}, p2{50, 6}, p3{53, 40}, p4{8, 37};
  EXPECT_EQ(RectFromBorderCorners(p1, p2, p3, p4, aLow), Rect(5, 3, 53, 40));
  EXPECT_EQ(RectFromBorderCorners(p1, p2, p3, p4, aMedium), Rect(8, 6, 50, 37));
  EXPECT_EQ(RectFromBorderCorners(p1, p2, p3, p4, aHigh), Rect(6, 4, 51, 38));  // (5 + 8) div 2 = 6
  EXPECT_EQ(RectFromBorderCorners(p1, p2, p3, p4, TAggressivity(7)), Rect(6, 4, 51, 38));
  EXPECT_EQ(RectFromBorderCorners({-5, 0}, {0, 0}, {0, 0}, {-8, 0}, aHigh).Left, -6);  // towards zero
}

TEST(SkewedBlackBorder, OnlyEightBitImagesAreSwept) {
  auto mono = Wedge();
  EXPECT_EQ(mono->FindSkewedBlackBorder(10, aMedium), mono->FindBlackBorder(10, 0));
  auto rgb = Band(pf24bit, 0, int32_t(fixtures::Rgb(255, 255, 255)));
  EXPECT_EQ(rgb->FindSkewedBlackBorder(5, aLow), rgb->FindBlackBorder(5, 0));
}

TEST(SkewedBlackBorder, EightBitWedge) {
  auto mono = Wedge();
  // Mid-gray print low on the page lifts the Otsu level above the black.
  auto d = Image(120, 60, pf8bit, [&](int32_t x, int32_t y) {
    if (x >= 40 && x < 80 && y >= 40 && y < 55) return 101;
    return mono->GetPixelValue(x, y) ? 255 : 0;
  });
  const TRect r = d->FindBlackBorder(10, 0);
  TPoint p1, p2, p3, p4;
  d->FindBlackBorderPoints(10, 10.0, r, p1, p2, p3, p4);
  ASSERT_NE(p1.Y, p2.Y);
  EXPECT_EQ(d->FindSkewedBlackBorder(10, aLow), RectFromBorderCorners(p1, p2, p3, p4, aLow));
  EXPECT_EQ(d->FindSkewedBlackBorder(10, aMedium), RectFromBorderCorners(p1, p2, p3, p4, aMedium));
  EXPECT_EQ(d->FindSkewedBlackBorder(10, aHigh), RectFromBorderCorners(p1, p2, p3, p4, aHigh));
  EXPECT_EQ(d->FindSkewedBlackBorder(10, aMedium).Top, p2.Y);
}

TEST(SideSkew8Bit, TopSideOfTheBand) {
  auto d = Band(pf8bit, 0, 255);
  // IR (0, 0, 39, 29): yLeft stays 0, yRight moves to 5.
  EXPECT_NEAR(d->FindSkewBlackBorderTop8bit(5, Rect(1, 1, 38, 28), 30), AsinDeg(-5.0 / 39), 1e-9);
  // Right = 0 and Bottom = 0 read as the last column and row.
  EXPECT_NEAR(d->FindSkewBlackBorderTop8bit(5, Rect(0, 0, 0, 0), 30), AsinDeg(-5.0 / 39), 1e-9);
  // No side with unequal halves: 0.
  EXPECT_EQ(d->FindSkewBlackBorderBottom8bit(5, Rect(0, 0, 0, 0), 30), 0);
  EXPECT_EQ(d->FindSkewBlackBorderLeft8bit(5, Rect(0, 0, 0, 0), 30), 0);
  EXPECT_EQ(d->FindSkewBlackBorderRight8bit(5, Rect(0, 0, 0, 0), 30), 0);
}

TEST(SideSkew8Bit, LeftSideOfATransposedBand) {
  // The band turned on its side: columns 0-5 dark, (0, 38) light.
  auto d = Image(30, 40, pf8bit, [](int32_t x, int32_t y) { return x <= 5 && !(x == 0 && y == 38) ? 0 : 255; });
  EXPECT_NEAR(d->FindSkewBlackBorderLeft8bit(5, Rect(0, 0, 0, 0), 30), AsinDeg(5.0 / 39), 1e-9);
}

TEST(SideSkew8Bit, FailuresOfTheSideOperations) {
  auto mono = Band(pf1bit, 0, 1);
  EXPECT_THROW(mono->FindSkewBlackBorderTop8bit(5, Rect(0, 0, 0, 0), 30), Exception);  // an 8-bit counter's depth check
  auto thin = Image(1, 10, pf8bit, 0);
  EXPECT_THROW(thin->FindSkewBlackBorderTop8bit(5, Rect(0, 0, 0, 0), 30), EInvalidOp);  // 0 / 0
}
