#include <gtest/gtest.h>

#include <functional>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

}  // namespace

// ---- CalcContrastAndBrightnessOnChecks ----------------------------------------

TEST(CalcContrastAndBrightnessOnChecks, BrightWalkTakesEightyPercentFirst) {
  struct Case { const char* name; int w, h; std::function<int(int, int)> f; double brightness, contrast; };
  const Case cases[] = {
      // N = 4: the bright walk takes Round(3.2) = 3 pixels (255, 255, 0),
      // the dark walk the last 0: both 170 x 100 / 255.
      {"2 x 2 checkerboard", 2, 2, [](int x, int y) { return (x + y) % 2 ? 0 : 255; }, 200.0 / 3, 200.0 / 3},
      // Round(0.2) = 0: no dark pixel, the dark mean counts as 0.
      {"one pixel", 1, 1, [](int, int) { return 90; }, 9000.0 / 255, 9000.0 / 255},
      // 8 pixels at 200 and 2 at 20.
      {"paper and ink", 5, 2, [](int x, int y) { return x == 0 ? 20 : 200; }, 20000.0 / 255, 18000.0 / 255},
  };
  for (const auto& c : cases) {
    auto d = Gray(c.w, c.h, c.f);
    double b = -1, k = -1;
    d->CalcContrastAndBrightnessOnChecks(b, k);
    EXPECT_NEAR(b, c.brightness, 1e-12) << c.name;
    EXPECT_NEAR(k, c.contrast, 1e-12) << c.name;
  }
  // The acceptance figure, to two decimals.
  auto board = Gray(2, 2, [](int x, int y) { return (x + y) % 2 ? 0 : 255; });
  double b = 0, k = 0;
  board->CalcContrastAndBrightnessOnChecks(b, k);
  EXPECT_NEAR(b, 66.67, 0.005);
  EXPECT_NEAR(k, 66.67, 0.005);
}

TEST(CalcContrastAndBrightnessOnChecks, ColourPagesUseWeighedGray) {
  TDIB rgb;
  rgb.New(1, 1, pf24bit, 300, 300);
  rgb.SetPixelValue(0, 0, 0xFFFFFF);  // white: gray 254
  double b = 0, k = 0;
  rgb.CalcContrastAndBrightnessOnChecks(b, k);
  EXPECT_NEAR(b, 25400.0 / 255, 1e-12);
  EXPECT_NEAR(k, 25400.0 / 255, 1e-12);
}

// ---- CalcBrightness -------------------------------------------------------------

TEST(CalcBrightness, MeanLevelByPixelsOrByPaletteRed) {
  auto ramp = Gray(4, 1, [](int x, int) { return x * 10; });
  EXPECT_DOUBLE_EQ(ramp->CalcBrightness(), 15.0);
  TDIB rgb;
  rgb.New(2, 1, pf24bit, 300, 300);
  rgb.SetPixelValue(0, 0, 0xFFFFFF);  // gray 254
  EXPECT_DOUBLE_EQ(rgb.CalcBrightness(), 127.0);
  // A palette image: the histogram bins (blue of the pixel's entry) are
  // weighted by the red of the entry with the bin's index. Entry 5 reads
  // blue 9, so the pixels land in bin 9 and weigh entry 9's red, 9.
  auto pal = Gray(3, 1, [](int, int) { return 5; });
  pal->Palette()[5] = RGBQUAD{9, 0, 200, 0};
  EXPECT_DOUBLE_EQ(pal->CalcBrightness(), 9.0);
}

// ---- CalcVariance ---------------------------------------------------------------

TEST(CalcVariance, PopulationVarianceWithEachTermRounded) {
  struct Case { int w; std::function<int(int, int)> f; double variance; };
  const Case cases[] = {
      {2, [](int x, int) { return x * 10; }, 25.0},              // 0, 10
      {3, [](int x, int) { return x == 2 ? 1 : 0; }, 0.0},       // terms 0.22 and 0.44 round to 0
      {4, [](int x, int) { return x == 3 ? 3 : 0; }, 1.75},      // terms 1.6875 -> 2 and 5.0625 -> 5
      {5, [](int, int) { return 77; }, 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(Gray(c.w, 1, c.f)->CalcVariance(), c.variance) << c.w;
}

TEST(Measures, ImagesWithoutPixelsRaise) {
  TDIB none;
  none.New(0, 0, pf8bit, 300, 300);
  double b = 0, k = 0;
  EXPECT_THROW(none.CalcBrightness(), Exception);
  EXPECT_THROW(none.CalcVariance(), Exception);
  EXPECT_THROW(none.CalcContrastAndBrightnessOnChecks(b, k), Exception);
}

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

TEST(CalcRowColVariance, ImagesWithoutColumnsOrRowsGiveAnEmptyRun) {
  // Nothing to clamp the run to: an empty run, never a read outside the row.
  TDIB noColumns, noRows;
  noColumns.New(0, 3, pf8bit, 300, 300);
  noRows.New(3, 0, pf8bit, 300, 300);
  EXPECT_THROW(noColumns.CalcRowVariance(1, 0, 5), EInvalidOp);
  EXPECT_THROW(noColumns.CalcRowVariance(1, -2, -1), EInvalidOp);
  EXPECT_THROW(noRows.CalcColVariance(1, 0, 5), EInvalidOp);
  EXPECT_THROW(noRows.CalcColVariance(1, 2, 2), EInvalidOp);
}
