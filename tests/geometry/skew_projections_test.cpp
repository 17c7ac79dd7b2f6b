// DetectSkew (slanted projections) per depth, its search area and AutoDeskew.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "geometry/skew_fixtures.h"

using namespace newvcl32;
using namespace skewtest;

TEST(DetectSkew, BlankPageAnswersZero) {
  for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit}) {
    auto d = Page(400, 200, pf);
    EXPECT_DOUBLE_EQ(d->DetectSkew(5, 0, 0, 0), 0.0) << int(pf);
  }
}

TEST(DetectSkew, OtherFormatsAnswerZero) {
  for (TPixelFormat pf : {pf4bit, pf16bit, pf32bit}) {
    auto d = Page(400, 200, pf);
    TextLines(*d, 2, 6, 30, 3, 0);
    EXPECT_DOUBLE_EQ(d->DetectSkew(5, 0, 0, 0), 0.0) << int(pf);
  }
}

TEST(DetectSkew, TextLinesAngleAndSign) {
  // A staircase of d + 1 stairs climbs one row per stair but reports
  // arcsin(d / AreaW): on an 800-pixel area the answer lies up to one shift
  // (0.07 degree) short of the drawn slope, more with sparse sampling.
  struct Case {
    TPixelFormat pf;
    double angle, accuracy;
    int32_t step;
    double tolerance;
  } cases[] = {
      {pf1bit, 2, 0, 1, 0.1},     {pf1bit, -2, 0, 1, 0.1},    {pf1bit, 0, 0, 1, 0.05},   {pf1bit, 3.5, 0, 1, 0.15},
      {pf1bit, -1.2, 0, 1, 0.1},  {pf8bit, 1.5, 0, 1, 0.1},   {pf8bit, -1.5, 0, 1, 0.1}, {pf24bit, 2.5, 0, 1, 0.15},
      {pf24bit, -2.5, 0, 1, 0.15}, {pf1bit, 3, 0.5, 1, 0.3},  {pf1bit, -3, 0.5, 1, 0.3},
      {pf1bit, 2, 0, 0, 0.3},     {pf1bit, -1.2, 0, 0, 0.3},  // default step: 6 rows at 300 dpi
  };
  for (const Case& c : cases) {
    auto d = Page(800, 400, c.pf);
    TextLines(*d, c.angle, 8, 40, 4, d->GetBlackValue());
    const double a = d->DetectSkew(5, c.accuracy, c.step, 0);
    EXPECT_NEAR(a, c.angle, c.tolerance) << "pf " << int(c.pf) << " angle " << c.angle << " accuracy " << c.accuracy;
    if (c.angle != 0) {
      EXPECT_EQ(a > 0, c.angle > 0);
    }
  }
}

TEST(DetectSkew, ResultIsTheArcsineOfAWholeShift) {
  // The answer is arcsin(d / AreaW) for a whole shift d: on an 800-pixel
  // area 2 degrees is found as a shift of 28 (sin 2 deg x 800 = 27.9).
  auto d = Page(800, 400, pf1bit);
  TextLines(*d, 2, 8, 40, 4, 0);
  const double a = d->DetectSkew(5, 0, 0, 0);
  const double shift = std::sin(a * std::numbers::pi / 180) * 800;
  EXPECT_NEAR(shift, std::round(shift), 1e-9);
}

TEST(DetectSkew, MarginsLeaveTheEdgesOut) {
  // 300 x 150: SkipEdgePixel 10000 keeps the middle 100 x 50 (a third off each
  // side), -10 leaves 30 columns and 15 rows out on each side.
  auto d = Page(300, 150, pf1bit);
  for (int32_t y : {3, 9}) Bar(*d, 20, 280, 150, y, 1.5, 2, 0);  // top rows only
  EXPECT_NE(d->DetectSkew(5, 0, 1, 0), 0.0);
  EXPECT_DOUBLE_EQ(d->DetectSkew(5, 0, 1, -10), 0.0);
  EXPECT_DOUBLE_EQ(d->DetectSkew(5, 0, 1, 10000), 0.0);
  EXPECT_DOUBLE_EQ(d->DetectSkew(5, 0, 1, 15), 0.0);
  EXPECT_NE(d->DetectSkew(5, 0, 1, 1), 0.0);

  auto e = Page(300, 150, pf1bit);
  for (int32_t y : {60, 70, 80}) Bar(*e, 0, 299, 150, y, -2, 2, 0);  // through the middle
  // A 100-pixel area resolves shifts of 0.57 degree.
  EXPECT_NEAR(e->DetectSkew(5, 0, 1, 10000), -2, 0.9);
  EXPECT_NEAR(e->DetectSkew(5, 0, 1, -10), -2, 0.3);
}

TEST(DetectSkew, ZeroCoarseStepsRaise) {
  auto d = Page(200, 100, pf1bit);
  TextLines(*d, 1, 4, 20, 2, 0);
  EXPECT_THROW(d->DetectSkew(0.1, 0.5, 0, 0), EDivByZero);  // Round(0.2) = 0
  EXPECT_THROW(d->DetectSkew(0.1, 0, 0, 0), EDivByZero);    // Round(0.1 / 0.25) = 0
}

TEST(DetectSkew, DepthVariantsRefuseOtherDepths) {
  auto d = Page(200, 100, pf8bit);
  TextLines(*d, 1, 4, 20, 2, 0);
  EXPECT_THROW(d->DetectSkew1Bit(5, 0, 0, 0), Exception);
  EXPECT_THROW(d->DetectSkew24Bit(5, 0, 0, 0), Exception);
}

TEST(AutoDeskew, ReturnsTheAngleAndKeepsTheSize) {
  for (bool interpolate : {false, true}) {
    auto d = Page(800, 400, pf1bit);
    TextLines(*d, 2, 8, 40, 4, 0);
    const double a = d->AutoDeskew(5, 0, 1, 0, -1, interpolate);
    EXPECT_NEAR(a, 2, 0.1);
    EXPECT_EQ(d->Width(), 800u);
    EXPECT_EQ(d->Height(), 400u);
    EXPECT_NEAR(d->DetectSkew(5, 0, 1, 0), 0, 0.15) << interpolate;
  }
}

TEST(DetectSkew, InsideTheBlackBorderOfABorderlessPageIsTheWholePage) {
  auto d = Page(400, 200, pf1bit);
  TextLines(*d, 1.5, 5, 30, 3, 0);
  EXPECT_DOUBLE_EQ(d->DetectSkew(5, 0, 1, -50), d->DetectSkew(5, 0, 1, 0));
  EXPECT_DOUBLE_EQ(d->DetectSkew(5, 0, 1, -1000), d->DetectSkew(5, 0, 1, 0));
}

TEST(DetectSkew, InsideTheBlackBorderLeavesTheFrameOut) {
  // Text turned by 1.5 degrees inside a 25-pixel black frame: the frame's
  // straight edges outweigh the text on the whole image, the page inside the
  // frame shows the text's slant.
  auto d = Page(300, 150, pf1bit);
  const int32_t black = d->GetBlackValue();
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 300; ++x)
      if (x < 25 || x >= 275 || y < 25 || y >= 125) d->SetPixelValue(x, y, black);
  TextLines(*d, 1.5, 4, 15, 2, black);
  EXPECT_NEAR(d->DetectSkew(5, 0, 1, -50), 1.5, 0.3);
  EXPECT_NEAR(d->DetectSkew(5, 0, 1, 0), 0, 0.3);
}
