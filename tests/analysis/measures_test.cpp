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
