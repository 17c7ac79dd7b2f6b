/*
 * Checks the smoothing of 8 x 8 block boundaries, which takes a different path for each pixel
 * format. An 8 bit image has the two columns and rows after a boundary blended with a 3 x 3 box
 * mean, while a 24 bit image has the pixel on either side of it moved onto a luminosity ramp.
 * Columns are treated before rows, so an image with too few rows raises with its columns already
 * changed. Other formats pass through untouched.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Levels;
using fixtures::PixelRows;
using fixtures::Rgb;

namespace {

// A fixed formula instead of a random generator lets the tests recompute the original level of a
// pixel at any time. For coordinates from 0 up the result is a byte: Noise(8, 0) = 568 % 256 = 56.
int32_t Noise(int32_t x, int32_t y) { return (x * 71 + y * 113 + x * y * 7) % 256; }

// ---- 8-bit ------------------------------------------------------------------

TEST(RemoveJPEGArtifacts8Bit, OnlyTheTwoColumnsAndRowsAfterEachBoundaryChange) {
  auto d = Gray(16, 16, Noise);
  d->RemoveJPEGArtifacts();
  int changed = 0;
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const bool onGrid = x == 8 || x == 9 || y == 8 || y == 9;
      if (!onGrid) {
        EXPECT_EQ(d->GetPixelValue(x, y), Noise(x, y)) << x << "," << y;
      }
      // Counts changes over the whole image, which shows that the filter did something at all. No
      // single boundary pixel is required to change, because a blend can equal the old level.
      changed += d->GetPixelValue(x, y) != Noise(x, y);
    }
  EXPECT_GT(changed, 0);
}

TEST(RemoveJPEGArtifacts8Bit, BlendsWithTheBoxMeanTakenBeforeAnyChange) {
  auto d = Gray(16, 16, Noise);
  auto mean = d->Duplicate();
  // The mean has to be computed while d still holds the original levels. Taken after the filter it
  // would include blended pixels and no longer match what the filter used.
  d->CalcMeanArea8Bit(*mean, 3, 3);
  d->RemoveJPEGArtifacts();
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      const int32_t m = mean->GetPixelValue(x, y);
      int32_t v = Noise(x, y);
      // Each blend halves and drops the remainder, so the two steps can't be merged into one
      // weighted sum. With v = 100 and m = 50 the first gives 75 and the second 125 / 2 = 62.
      if (x == 8 || x == 9) v = (v + m) / 2;
      if (y == 8 || y == 9) v = (v + m) / 2;  // twice where the pairs cross
      EXPECT_EQ(d->GetPixelValue(x, y), v) << x << "," << y;
    }
}

TEST(RemoveJPEGArtifacts8Bit, NoBoundaryBelowSixteenPixels) {
  // At size 15 columns 8 and 9 exist, yet they stay as they are: the block after the boundary must
  // be complete for the boundary to count.
  for (int32_t size : {8, 15}) {
    auto d = Gray(size, size, Noise);
    auto before = PixelRows(*d);
    d->RemoveJPEGArtifacts();
    EXPECT_EQ(PixelRows(*d), before) << size;
  }
}

TEST(RemoveJPEGArtifacts8Bit, FewerThanEightColumnsRaiseBeforeAnyChange) {
  auto d = Gray(7, 16, Noise);
  auto before = PixelRows(*d);
  EXPECT_THROW(d->RemoveJPEGArtifacts(), EIntOverflow);
  EXPECT_EQ(PixelRows(*d), before);
}

TEST(RemoveJPEGArtifacts8Bit, FewerThanEightRowsRaiseAfterTheColumns) {
  // Sixteen columns give a boundary at 8, which is blended before the three rows raise. A caller
  // that catches the exception therefore holds a partly treated image; column 0 is away from the
  // boundary and keeps its levels.
  auto d = Gray(16, 3, Noise);
  auto before = PixelRows(*d);
  EXPECT_THROW(d->RemoveJPEGArtifacts(), EIntOverflow);
  EXPECT_NE(PixelRows(*d), before);
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(d->GetPixelValue(0, y), before[size_t(y)][0]);
}

// ---- 24-bit -----------------------------------------------------------------

int32_t GrayRgb(int32_t v) { return int32_t(Rgb(uint32_t(v), uint32_t(v), uint32_t(v))); }

TEST(RemoveJPEGArtifacts24Bit, GrayStepBecomesARampInThirds) {
  // The ramp runs between columns 6 and 9, which stay as they are: 100 + 60 / 3 = 120 in column 7
  // and 100 + 2 * 60 / 3 = 140 in column 8. Eight rows hold no horizontal boundary but are enough
  // not to raise.
  auto d = Image(16, 8, pf24bit, [](int32_t x, int32_t) { return GrayRgb(x < 8 ? 100 : 160); });
  d->RemoveJPEGArtifacts();
  for (int32_t y = 0; y < 8; ++y) {
    EXPECT_EQ(d->GetPixelValue(6, y), GrayRgb(100));
    EXPECT_EQ(d->GetPixelValue(7, y), GrayRgb(120));
    EXPECT_EQ(d->GetPixelValue(8, y), GrayRgb(140));
    EXPECT_EQ(d->GetPixelValue(9, y), GrayRgb(160));
  }
}

TEST(RemoveJPEGArtifacts24Bit, HorizontalBoundaryTreatsTheRowBeforeAndAfter) {
  auto d = Image(8, 16, pf24bit, [](int32_t, int32_t y) { return GrayRgb(y < 8 ? 160 : 100); });
  d->RemoveJPEGArtifacts();
  const int32_t expected[16] = {160, 160, 160, 160, 160, 160, 160, 140, 120, 100, 100, 100, 100, 100, 100, 100};
  for (int32_t y = 0; y < 16; ++y) EXPECT_EQ(d->GetPixelValue(3, y), GrayRgb(expected[y])) << y;
}

TEST(RemoveJPEGArtifacts24Bit, UniformColourIsUnchanged) {
  const int32_t colour = int32_t(Rgb(200, 40, 90));
  auto d = Image(24, 24, pf24bit, colour);
  d->RemoveJPEGArtifacts();
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 24; ++x) {
      const int32_t v = d->GetPixelValue(x, y);
      // Compares the three channel bytes one at a time and allows one level of rounding in each.
      for (int shift : {0, 8, 16}) EXPECT_LE(std::abs(((v >> shift) & 0xFF) - ((colour >> shift) & 0xFF)), 1);
    }
}

TEST(RemoveJPEGArtifacts24Bit, HueAndSaturationStayOnlyLuminosityMoves) {
  // Left block a dark red, right block a light one of the same hue and
  // saturation; the boundary pixels keep the hue.
  auto d = Image(16, 8, pf24bit, [](int32_t x, int32_t) {
    return x < 8 ? int32_t(Rgb(120, 40, 40)) : int32_t(Rgb(220, 140, 140));
  });
  d->RemoveJPEGArtifacts();
  auto hslAt = [&](int32_t x) {
    const int32_t v = d->GetPixelValue(x, 0);
    THSL h;
    // Exchanges the lowest and the third byte and keeps the middle one before the colour goes to
    // RGBToHSL.
    RGBToHSL(((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF), h);
    return h;
  };
  // Columns 6 and 9 lie just outside the treated pair and serve as the ends of the ramp. Measured
  // in byte levels, lightness is (max + min) / 2, so it goes from 80 to 180 with about 113 and 147
  // between.
  const THSL left = hslAt(6), a = hslAt(7), b = hslAt(8), right = hslAt(9);
  EXPECT_NEAR(a.Hue, left.Hue, 0.01);
  EXPECT_NEAR(b.Hue, left.Hue, 0.01);
  EXPECT_NEAR(a.Saturation, left.Saturation, 0.02);
  EXPECT_NEAR(a.Luminosity, left.Luminosity + (right.Luminosity - left.Luminosity) / 3, 0.01);
  EXPECT_NEAR(b.Luminosity, left.Luminosity + 2 * (right.Luminosity - left.Luminosity) / 3, 0.01);
}

TEST(RemoveJPEGArtifacts24Bit, OneRowRaisesAfterItsColumnsAreTreated) {
  // The vertical boundary is finished before the single row raises, so the ramp of 120 and 140
  // remains in the image.
  auto d = Image(16, 1, pf24bit, [](int32_t x, int32_t) { return GrayRgb(x < 8 ? 100 : 160); });
  EXPECT_THROW(d->RemoveJPEGArtifacts(), EIntOverflow);
  EXPECT_EQ(d->GetPixelValue(7, 0), GrayRgb(120));
  EXPECT_EQ(d->GetPixelValue(8, 0), GrayRgb(140));
}

TEST(RemoveJPEGArtifacts, OtherFormatsAreLeftUnchanged) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf32bit}) {
    auto d = Image(16, 16, pf, [pf](int32_t x, int32_t y) { return pf == pf1bit ? (x + y) % 2 : (x * 3 + y) % 16; });
    auto before = PixelRows(*d);
    d->RemoveJPEGArtifacts();
    EXPECT_EQ(PixelRows(*d), before);
    // Even 3 x 3 pixels don't raise here, whereas an 8 bit image with fewer than eight columns
    // does.
    auto narrow = Image(3, 3, pf, 1);
    EXPECT_NO_THROW(narrow->RemoveJPEGArtifacts());
  }
}

}  // namespace
