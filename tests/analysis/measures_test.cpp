#include <gtest/gtest.h>

#include <functional>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> Gray(int w, int h, const std::function<int(int, int)>& f) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf8bit, 300, 300);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) d->ScanLine(y)[x] = uint8_t(f(x, y));
  return d;
}

}  // namespace

// ---- CalcFocus --------------------------------------------------------------

TEST(CalcFocus, SharpStepScoresOneHundred) {
  // 171 visited pixels: 90 at 0, 81 at 255; both walks find 64 of their own.
  auto d = Gray(20, 10, [](int x, int) { return x < 10 ? 0 : 255; });
  EXPECT_DOUBLE_EQ(d->CalcFocus(), 100.0);
}

TEST(CalcFocus, LastRowAndColumnAreNotVisited) {
  // The white last row and column give the largest step (0 -> 255) but
  // their pixels do not enter the spread, which stays 200: 100 x 255 / 200.
  auto d = Gray(20, 10, [](int x, int y) { return x == 19 || y == 9 ? 255 : x < 10 ? 0 : 200; });
  EXPECT_DOUBLE_EQ(d->CalcFocus(), 127.5);
}

TEST(CalcFocus, DarkWalkGoesFirst) {
  // 2 x 2 visited pixels (0, 0, 100, 100): the dark walk takes all four
  // (mean 50) and leaves nothing to the bright one (mean 0): C = -50.
  // Largest step 100 (0 -> 100 between the visited columns).
  auto d = Gray(3, 3, [](int x, int) { return x == 0 ? 0 : 100; });
  EXPECT_DOUBLE_EQ(d->CalcFocus(), -200.0);
}

TEST(CalcFocus, Failures) {
  auto flat = Gray(10, 10, [](int, int) { return 128; });
  EXPECT_THROW(flat->CalcFocus(), EInvalidOp);  // 0 / 0
  auto edgeOnly = Gray(10, 10, [](int, int y) { return y == 9 ? 0 : 128; });
  EXPECT_THROW(edgeOnly->CalcFocus(), EZeroDivide);  // 128 / 0
  auto thin = Gray(1, 10, [](int, int) { return 0; });
  EXPECT_THROW(thin->CalcFocus(), EIntOverflow);
  TDIB rgb;
  rgb.New(4, 4, pf24bit, 300, 300);
  try {
    rgb.CalcFocus();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "This operation requires 8 bits images !");
  }
}

// ---- CalcContrastCMSLOnArea / OnImage ----------------------------------------

TEST(CalcContrastCMSL, AreaSumsSquaredNeighbourDifferences) {
  auto d = Gray(3, 2, [](int x, int y) { return y == 0 && x == 1 ? 10 : 0; });
  // Row 0 alone: s = 10, 20, 10 -> (100 + 400 + 100) / 3.
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnArea(Rect(0, 0, 2, 0)), 200.0);
  // Whole image: the pixel below the 10 adds s = 10 and the 10 itself 30.
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnArea(Rect(0, 0, 2, 1)), (100 + 900 + 100 + 100) / 6.0);
  // Neighbours outside the area count as the pixel itself.
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnArea(Rect(1, 0, 1, 0)), 0.0);
  // 24-bit pixel values: R + G x 256 + B x 65536.
  TDIB rgb;
  rgb.New(2, 1, pf24bit, 300, 300);
  rgb.SetPixelValue(1, 0, 0x010000);
  EXPECT_DOUBLE_EQ(rgb.CalcContrastCMSLOnArea(Rect(0, 0, 1, 0)), 65536.0 * 65536.0);
}

TEST(CalcContrastCMSL, AreaOutsideTheImageIsRejected) {
  auto d = Gray(5, 5, [](int, int) { return 0; });
  for (TRect r : {Rect(-1, 0, 2, 2), Rect(0, 0, 5, 4), Rect(0, 0, 4, 5), Rect(3, 0, 2, 4)}) {
    try {
      d->CalcContrastCMSLOnArea(r);
      FAIL();
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Invalid rect !");
    }
  }
}

TEST(CalcContrastCMSL, ImageRatesFourHundredHalfOverlappingWindows) {
  auto f = [](int x, int y) { return (x * 31 + y * 17 + (x * y) % 7 * 29) % 256; };
  auto d = Gray(100, 100, f);
  // The same windows rated one by one: 10 x 10 starting every 5 pixels,
  // 20 starting columns by 20 starting rows, cut at the image edge.
  double best = 0, lowest = 2147483647.0;
  TRect bestRect{}, lowestRect{};
  int windows = 0;
  for (int x = 0; x < 100; x += 5)
    for (int y = 0; y < 100; y += 5) {
      const TRect r = Rect(x, y, std::min(x + 9, 99), std::min(y + 9, 99));
      const double v = d->CalcContrastCMSLOnArea(r);
      ++windows;
      if (v > best) { best = v; bestRect = r; }
      if (v < lowest) { lowest = v; lowestRect = r; }
    }
  ASSERT_EQ(windows, 400);
  TRect minArea{}, maxArea{};
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnImage(10, &minArea, &maxArea), best);
  EXPECT_EQ(maxArea, bestRect);
  EXPECT_EQ(minArea, lowestRect);
}

TEST(CalcContrastCMSL, CutWindowsAtTheEdgeAndTiesKeepTheFirst) {
  // One bright pixel at (97, 97): the 5 x 5 window starting at 95 rates it
  // highest (the smallest area holding it). The flat rest rates 0, and the
  // first window, (0, 0, 9, 9), keeps the lowest rating.
  auto d = Gray(100, 100, [](int x, int y) { return x == 97 && y == 97 ? 200 : 0; });
  TRect minArea = Rect(-1, -1, -1, -1), maxArea = Rect(-1, -1, -1, -1);
  EXPECT_DOUBLE_EQ(d->CalcContrastCMSLOnImage(10, &minArea, &maxArea), (800.0 * 800 + 4 * 200.0 * 200) / 25);
  EXPECT_EQ(maxArea, Rect(95, 95, 99, 99));
  EXPECT_EQ(minArea, Rect(0, 0, 9, 9));
  // Small percentages still give 3 x 3 windows (stepping by 1).
  auto tiny = Gray(4, 4, [](int, int) { return 0; });
  EXPECT_DOUBLE_EQ(tiny->CalcContrastCMSLOnImage(1, nullptr, nullptr), 0.0);
}

// ---- CalcRowVariance / CalcColVariance -----------------------------------------

TEST(CalcRowColVariance, SampleVarianceOfClampedRuns) {
  auto d = Gray(100, 4, [](int x, int y) { return y == 1 ? x % 10 : x + y; });
  const double all = d->CalcRowVariance(1, 0, 99);
  EXPECT_DOUBLE_EQ(d->CalcRowVariance(1, -5, 1000), all);
  EXPECT_NEAR(all, 8.25 * 100 / 99, 1e-12);  // population 8.25 over 100 values
  EXPECT_DOUBLE_EQ(d->CalcRowVariance(0, 2, 4), 1.0);        // 2, 3, 4
  EXPECT_DOUBLE_EQ(d->CalcColVariance(5, -3, 99), 2.25);  // 5, 5, 7, 8
  TDIB rgb;
  rgb.New(2, 1, pf24bit, 300, 300);
  rgb.SetPixelValue(1, 0, 0x000100);  // G = 1: pixel value 256
  EXPECT_DOUBLE_EQ(rgb.CalcRowVariance(0, 0, 1), 32768.0);
}

TEST(CalcRowColVariance, ShortRunsAndOutsideLinesRaise) {
  auto d = Gray(10, 10, [](int x, int) { return x; });
  EXPECT_THROW(d->CalcRowVariance(3, 4, 4), EInvalidOp);  // one pixel: 0 / 0
  EXPECT_THROW(d->CalcColVariance(3, 7, 2), EInvalidOp);  // empty run
  EXPECT_THROW(d->CalcRowVariance(10, 0, 9), ERangeError);
  EXPECT_THROW(d->CalcColVariance(-1, 0, 9), ERangeError);
}
