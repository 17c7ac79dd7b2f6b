// Global binarisation: Threshold, CalcAutoThreshold, AutoThreshold,
// ThresholdRGB and ThresholdPalette.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// Every byte 0..255 once: pixel (x, y) of a 16 x 16 image is y x 16 + x.
std::unique_ptr<TDIB> Ramp() { return Image(16, 16, pf8bit, [](int x, int y) { return y * 16 + x; }); }

TEST(Threshold, To1BitSplitsAtTheValue) {
  struct Case {
    // lo replaces bytes up to and including 128, hi the bytes above it. The 1 bit result then
    // shows each replacement level as black or white: 0 and 100 come out black; 130, 200 and 255
    // white.
    uint8_t lo, hi;
    bool whiteAbove, whiteBelow;
  } cases[] = {{0, 255, true, false}, {255, 0, false, true}, {100, 200, true, false}, {130, 200, true, true}};
  for (const auto& c : cases) {
    auto d = Ramp();
    d->Threshold(128, true, c.lo, c.hi);
    ASSERT_EQ(d->PixelFormat(), pf1bit);
    // The loop below compares raw pixel values with 0 and 1, which only means black and white
    // while the palette is in this order.
    EXPECT_EQ(d->GetBlackValue(), 0);
    EXPECT_EQ(d->GetWhiteValue(), 1);
    for (int v = 0; v < 256; ++v) {
      // The comparison is strict, so byte 128 itself still belongs to the lower half.
      const bool white = v > 128 ? c.whiteAbove : c.whiteBelow;
      ASSERT_EQ(d->GetPixelValue(v % 16, v / 16), white ? 1 : 0) << int(c.lo) << "/" << int(c.hi) << " at " << v;
    }
  }
}

TEST(Threshold, EightBitResultAndPalettesLeftAlone) {
  auto d = Ramp();
  d->Palette()[7] = RGBQUAD{1, 2, 3, 0};  // not a gray palette: bytes still compared as they are
  // Without the 1 bit step the two replacement levels stay in the image as they are: 100 is not
  // above 100 and gives 10, 101 gives 20.
  d->Threshold(100, false, 10, 20);
  EXPECT_EQ(d->PixelFormat(), pf8bit);
  EXPECT_EQ(d->GetPixelValue(4, 6), 10);  // byte 100
  EXPECT_EQ(d->GetPixelValue(5, 6), 20);  // byte 101
  EXPECT_EQ(d->GetPixelValue(7, 0), 10);
  EXPECT_EQ(d->Palette()[7].rgbRed, 3);
}

TEST(Threshold, OneBitImagesAreLeftUnchanged) {
  auto d = Image(9, 3, pf1bit, [](int x, int y) { return (x + y) & 1; });
  // Block is compared as a whole, so a changed palette entry would be noticed as well as a changed
  // pixel.
  const auto before = Block(*d);
  d->Threshold(0, true, 0, 255);
  d->Threshold(200, false, 255, 0);
  EXPECT_EQ(d->PixelFormat(), pf1bit);
  EXPECT_EQ(Block(*d), before);
  // A 1 bit image gets the fixed answer 127, and the binarising half of the call leaves it alone
  // too.
  EXPECT_EQ(d->AutoThreshold(tmOtsu, 0, 255, true, 0, 255), 127);
  // Clamping to 200..255 would have answered 200.
  EXPECT_EQ(d->CalcAutoThreshold(tmOtsu, 200, 255), 127);  // no clamping either
  EXPECT_EQ(Block(*d), before);
}

TEST(Threshold, ColourImagesBecomeGrayFirst) {
  auto d = Image(2, 1, pf24bit, [](int x, int) { return x == 0 ? Rgb(255, 255, 255) : Rgb(0, 0, 255); });
  d->Threshold(100, false, 0, 255);
  EXPECT_EQ(d->PixelFormat(), pf8bit);
  EXPECT_EQ(d->GetPixelValue(0, 0), 255);  // gray 254
  EXPECT_EQ(d->GetPixelValue(1, 0), 0);    // gray 28
}

TEST(Threshold, ImagesWithoutRowsRaise) {
  TDIB flat;
  // One image has no rows, the other no columns; both must raise instead of returning quietly.
  flat.New(4, 0, pf8bit, 300, 300);
  EXPECT_THROW(flat.Threshold(1, false, 0, 255), EIntOverflow);
  TDIB narrow;
  narrow.New(0, 3, pf8bit, 300, 300);
  EXPECT_THROW(narrow.Threshold(1, false, 0, 255), EIntOverflow);
  EXPECT_THROW(flat.CalcAutoThreshold(tmOtsu, 0, 255), EIntOverflow);
}

TEST(CalcAutoThreshold, ClampsTheLowByte) {
  // The extremes are 20 and 60, so tmMinMax finds (20 + 60) / 2 = 40 before any limit is applied.
  auto two = Image(8, 2, pf8bit, [](int x, int) { return x < 4 ? 20 : 60; });
  struct Case {
    uint8_t minT, maxT, expected;
  } cases[] = {{100, 120, 100}, {0, 255, 40}, {0, 30, 30}, {50, 30, 50}, {10, 5, 5}, {40, 40, 40}};
  // At most one limit takes effect, and the lower one is tested first. With 50/30 the 40 is below
  // 50 and becomes 50, without being cut to 30 afterwards; with 10/5 it passes the lower limit and
  // is cut to 5.
  for (const auto& c : cases) EXPECT_EQ(two->CalcAutoThreshold(tmMinMax, c.minT, c.maxT), c.expected) << int(c.minT);

  // Lloyd answers -3 here; its low byte is 253.
  auto lloyd = Image(111, 1, pf8bit, [](int x, int) { return x < 100 ? 0 : x < 110 ? 10 : 140; });
  // The limits are compared with the byte, not with the negative number: -3 + 256 = 253 lies
  // within 0..255 and is returned, where clamping -3 itself would have given 0.
  EXPECT_EQ(lloyd->CalcAutoThreshold(tmLloyd, 0, 255), 253);
  EXPECT_EQ(two->CalcAutoThreshold(TThresholdMethod(8), 0, 255), 127);  // not a method
}

TEST(CalcAutoThreshold, EveryMethodOnTwoLevels) {
  // Half the pixels at 50, half at 200; tmUniErr sees 2 x 2 blocks of 50,
  // of 200 and mixed ones along column 4/5.
  auto two = Image(10, 10, pf8bit, [](int x, int) { return x < 5 ? 50 : 200; });
  struct Case {
    TThresholdMethod method;
    uint8_t expected;
  } cases[] = {{tmOtsu, 50},  {tmLloyd, 125},  {tmRidCal, 125}, {tmSigma, 125},
               {tmFBC, 125},  {tmMinMax, 125}, {tmOtsuSafe, 64}, {tmUniErr, 200}};
  // Five methods answer the midpoint, (50 + 200) / 2 = 125. tmOtsu answers the lower level itself,
  // which still separates the two because only bytes above the threshold count as light;
  // tmOtsuSafe lifts that 50 to its own minimum of 64.
  for (const auto& c : cases) EXPECT_EQ(two->CalcAutoThreshold(c.method, 0, 255), c.expected) << int(c.method);
}

TEST(CalcAutoThreshold, ConvertsButDoesNotGrayConvert) {
  auto d = Image(4, 4, pf24bit, [](int x, int) { return x < 2 ? Rgb(10, 10, 10) : Rgb(240, 240, 240); });
  const int t = d->CalcAutoThreshold(tmOtsuSafe, 0, 255);
  // Calculating a threshold is not free of side effects: the 24 bit image is an 8 bit one
  // afterwards, with a normalized palette.
  EXPECT_EQ(d->PixelFormat(), pf8bit);
  EXPECT_TRUE(d->IsPaletteNormalized());
  EXPECT_GE(t, 64);
  EXPECT_LE(t, 191);
}

TEST(AutoThreshold, ReturnsTheLevelItBinarisedAt) {
  auto d = Image(8, 2, pf8bit, [](int x, int) { return x < 4 ? 20 : 60; });
  // The return value is the level found, (20 + 60) / 2 = 40, not one of the replacement levels.
  // Columns 3 and 4 below are the last dark and the first light one.
  EXPECT_EQ(d->AutoThreshold(tmMinMax, 0, 255, true, 0, 255), 40);
  ASSERT_EQ(d->PixelFormat(), pf1bit);
  EXPECT_EQ(d->GetPixelValue(3, 1), 0);
  EXPECT_EQ(d->GetPixelValue(4, 1), 1);
}

TEST(AutoThreshold, EngineQuickThreshold) {
  // Dark strokes (20..49) on paper (200..239): tmOtsuSafe keeps 64..191.
  auto side = Image(170, 80, pf8bit, [](int x, int y) { return y % 20 < 4 && x % 10 < 6 ? 20 + x % 30 : 200 + (x + y) % 40; });
  const int t = side->AutoThreshold(tmOtsuSafe, 0, 255, true, 0, 255);
  EXPECT_GE(t, 64);
  EXPECT_LE(t, 191);
  ASSERT_EQ(side->PixelFormat(), pf1bit);
  // (2, 1) lies in a stroke with level 22, (8, 10) on paper with level 218, so every threshold in
  // 64..191 separates them.
  EXPECT_EQ(side->GetPixelValue(2, 1), 0);
  EXPECT_EQ(side->GetPixelValue(8, 10), 1);
}

TEST(ThresholdRGB, AnyBrightChannelMakesWhite) {
  // Each channel is compared on its own and strictly: three channels of exactly 100 stay dark,
  // while a single 101 is enough for white even though that colour is dark as a gray level.
  const uint32_t colours[] = {Rgb(50, 150, 50), Rgb(100, 100, 100), Rgb(0, 0, 101), Rgb(255, 0, 0), Rgb(0, 0, 0)};
  const int expected[] = {255, 0, 255, 255, 0};
  auto d = Image(5, 2, pf24bit, [&](int x, int) { return colours[x]; });
  d->ThresholdRGB(100, false, 0, 255);
  EXPECT_EQ(d->PixelFormat(), pf8bit);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(d->GetPixelValue(x, 1), expected[x]) << x;

  auto gray = Ramp();  // other formats: plain Threshold
  gray->ThresholdRGB(100, true, 0, 255);
  EXPECT_EQ(gray->PixelFormat(), pf1bit);
  EXPECT_EQ(gray->GetPixelValue(5, 6), 1);
}

TEST(ThresholdPalette, RewritesOnlyTheEntriesThatExist) {
  auto d = Ramp();
  // The replacement levels are the other way round than in Threshold: entries above the value get
  // the first level, the others the second.
  d->ThresholdPalette(100, 0, 255);
  EXPECT_EQ(d->Palette()[100].rgbRed, 255);  // not above: HiVal
  EXPECT_EQ(d->Palette()[101].rgbGreen, 0);  // above: LoVal
  EXPECT_EQ(d->GetPixelValue(5, 6), 101);    // pixels untouched

  for (TPixelFormat f : {pf1bit, pf4bit, pf24bit}) {
    // Levels 30 and 60 differ from 0 and 255, so an entry that was skipped is unlikely to pass for
    // a rewritten one.
    auto small = Image(16, 3, f, [](int x, int y) { return x * 7 + y; });
    const auto before = Block(*small);
    small->ThresholdPalette(100, 30, 60);
    const auto after = Block(*small);
    // The block starts with 40 header bytes, followed by four bytes for each palette entry and
    // then the pixels. With 16 entries the pixels start at 40 + 64 = 104; everything from there on
    // must be unchanged.
    const size_t paletteEnd = 40 + 4 * size_t(small->Colors());
    EXPECT_TRUE(std::equal(before.begin() + long(paletteEnd), before.end(), after.begin() + long(paletteEnd))) << f;
    for (int i = 0; i < small->Colors(); ++i) {
      // The old level is read from the copy taken before the call, at the first byte of the entry,
      // which is its blue channel.
      const uint8_t g = before[40 + 4 * size_t(i)] > 100 ? 30 : 60;
      EXPECT_EQ(small->Palette()[i].rgbBlue, g);
      EXPECT_EQ(small->Palette()[i].rgbReserved, 0);
    }
  }
}

}  // namespace
