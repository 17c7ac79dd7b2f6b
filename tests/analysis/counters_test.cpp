/*
 * Checks the TDIB routines that count pixels along rows and columns of 1, 8 and 24 bit images,
 * plus the two routines that write 1 bit patterns. A test builds a small image with Blank or
 * RandomBits, sets pixels through the scan lines or SetPixelValue, and compares the counter with a
 * figure worked out by hand or summed bit by bit. The summing goes through Bit, which reads the
 * raw row and so doesn't depend on the counters. Each test makes its own images, so the tests can
 * run in any order. Error cases expect exceptions, while empty runs expect zero.
 */
#include <gtest/gtest.h>

#include <random>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// A 1-bit image filled with random bits, padding included.
std::unique_ptr<TDIB> RandomBits(int32_t w, int32_t h, unsigned seed) {
  auto dib = Blank(w, h, pf1bit, 200);
  // A fixed seed gives the same bits on every run, because the standard defines the output of
  // mt19937 exactly. A failure can therefore be repeated.
  std::mt19937 rng(seed);
  for (int32_t y = 0; y < h; ++y)
    for (uint32_t i = 0; i < dib->BytesPerLine(); ++i) dib->ScanLine(y)[i] = uint8_t(rng());
  return dib;
}

// Pixel 0 is the top bit of its byte. For x = 10 this reads byte 1 and shifts by 7 - 2 = 5. There
// is no range check, so x and y must lie inside the image.
int Bit(const TDIB& dib, int32_t x, int32_t y) { return (dib.ScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1; }

// Packs red in the lowest byte and blue in the highest: 127, 128, 128 becomes 127 + 32768 +
// 8388608 = 8421503.
void SetRGB(TDIB& dib, int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) {
  dib.SetPixelValue(x, y, r + g * 256 + b * 65536);
}

}  // namespace

TEST(PixelCounters, HorizontalOneBitRunsMatchPixelByPixelCount) {
  auto dib = RandomBits(70, 3, 1);
  // Covers every start and width that fit in 70 pixels, empty runs included, so runs begin and end
  // at each bit offset. Row 1 has random rows on both sides, which would expose a wrong row
  // offset.
  for (int32_t x = 0; x < 70; ++x)
    for (int32_t w = 0; x + w <= 70; ++w) {
      int ones = 0;
      for (int32_t i = x; i < x + w; ++i) ones += Bit(*dib, i, 1);
      ASSERT_EQ(dib->CountHPixelSegment1Bit(x, 1, w, 1), ones) << x << "," << w;
      ASSERT_EQ(dib->CountHPixelSegment1Bit(x, 1, w, 0), w - ones) << x << "," << w;
    }
}

TEST(PixelCounters, RunInsideOneByteCountsOnlyItsPixels) {
  auto dib = Blank(16, 1, pf1bit, 200);
  dib->ScanLine(0)[0] = 0xFF;
  EXPECT_EQ(dib->CountHPixelSegment1Bit(3, 0, 2, 1), 2);
  // 0x18 has bits 4 and 3 set, which are pixels 3 and 4. Its complement leaves ones on both sides
  // of the run, so a missing mask at either end would give a count above 0.
  dib->ScanLine(0)[0] = uint8_t(~0x18);  // every pixel but 3 and 4
  EXPECT_EQ(dib->CountHPixelSegment1Bit(3, 0, 2, 1), 0);
  EXPECT_EQ(dib->CountHPixelSegment1Bit(3, 0, 2, 0), 2);
}

TEST(PixelCounters, ColourZeroCountsZeroBitsAnyOtherColourOnes) {
  auto dib = Blank(20, 1, pf1bit, 200);
  dib->SetHOnePixelSegment(0, 0, 20);
  // The run covers pixels 2 to 16: six bits of byte 0, all eight of byte 1 and one of byte 2, 15
  // in total.
  EXPECT_EQ(dib->CountHPixelSegment1Bit(2, 0, 15, 0), 0);
  EXPECT_EQ(dib->CountHPixelSegment1Bit(2, 0, 15, 1), 15);
  // 200 is even, so a counter that looked only at the lowest bit of the colour would take it for
  // zero.
  EXPECT_EQ(dib->CountHPixelSegment1Bit(2, 0, 15, 200), 15);
  EXPECT_EQ(dib->CountHPixelSegment1Bit(2, 0, 0, 0), 0);
}

TEST(PixelCounters, WholeRowIgnoresPaddingBits) {
  // Widths 8 and 64 end on a byte boundary. The others leave random bits behind the last pixel in
  // its byte, which must not be counted.
  for (int32_t w : {1, 7, 8, 10, 33, 64, 100}) {
    auto dib = RandomBits(w, 2, unsigned(w));
    for (int32_t y = 0; y < 2; ++y) {
      int ones = 0;
      for (int32_t x = 0; x < w; ++x) ones += Bit(*dib, x, y);
      EXPECT_EQ(dib->CountHOnePixel1Bit(y), ones) << w;
    }
  }
}

TEST(PixelCounters, VerticalOneBitCountsMatchPixelByPixelCount) {
  auto dib = RandomBits(19, 23, 7);
  for (int32_t x = 0; x < 19; ++x) {
    int all = 0;
    for (int32_t y = 0; y < 23; ++y) all += Bit(*dib, x, y);
    EXPECT_EQ(dib->CountVOnePixel1Bit(x), all);
    int part = 0;
    // Rows 5 to 15: the third argument of the vertical counters is a length, not an end row.
    for (int32_t y = 5; y < 5 + 11; ++y) part += Bit(*dib, x, y);
    EXPECT_EQ(dib->CountVPixelSegment1Bit(x, 5, 11, 1), part);
    EXPECT_EQ(dib->CountVPixelSegment1Bit(x, 5, 11, 0), 11 - part);
  }
}

TEST(PixelCounters, SetHOnePixelSegmentSetsExactlyTheRun) {
  // Steps of 3 still reach all eight bit offsets within a byte: 0, 3, 6, 1, 4, 7, 2, 5.
  for (int32_t x = 0; x < 40; x += 3)
    for (int32_t w = 0; x + w <= 40; w += 2) {
      // A fresh image for each run, so that bits set by an earlier run can't hide ones this run
      // failed to set.
      auto dib = Blank(40, 1, pf1bit, 200);
      dib->SetHOnePixelSegment(x, 0, w);
      for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(Bit(*dib, i, 0), i >= x && i < x + w ? 1 : 0) << x << "," << w;
    }
}

TEST(PixelCounters, EightBitRangesAreInclusiveAndThresholdsStrict) {
  auto dib = Blank(6, 2, pf8bit, 200);
  const uint8_t row[6] = {0, 10, 11, 20, 21, 255};
  for (int32_t x = 0; x < 6; ++x) {
    dib->SetPixelValue(x, 0, row[x]);
    dib->SetPixelValue(x, 1, row[x]);
  }
  // The second argument is an inclusive upper limit: 0 counts the single 0, and 20 counts 0, 10,
  // 11 and 20.
  EXPECT_EQ(dib->CountHOnePixel8Bit(0, 0), 1);
  EXPECT_EQ(dib->CountHOnePixel8Bit(0, 20), 4);
  EXPECT_EQ(dib->CountHPixelSegmentUnderThreshold8Bit(0, 0, 6, 0), 0);
  // Strictly below 20 leaves 0, 10 and 11. The range 10 to 20 in the next check also gives 3, but
  // from 10, 11 and 20.
  EXPECT_EQ(dib->CountHPixelSegmentUnderThreshold8Bit(0, 0, 6, 20), 3);
  EXPECT_EQ(dib->CountHPixelSegmentInRange8Bit(0, 0, 6, 10, 20), 3);
  EXPECT_EQ(dib->CountHPixelSegmentInRange8Bit(1, 0, 4, 11, 11), 1);
  // A range whose lower limit exceeds its upper one matches nothing and raises no error.
  EXPECT_EQ(dib->CountHPixelSegmentInRange8Bit(0, 0, 6, 20, 10), 0);
  EXPECT_EQ(dib->CountVPixelSegmentInRange8Bit(3, 0, 2, 20, 20), 2);
  EXPECT_EQ(dib->CountVPixelSegmentUnderThreshold8Bit(3, 0, 2, 21), 2);
  EXPECT_EQ(dib->CountVPixelSegmentUnderThreshold8Bit(3, 0, 2, 20), 0);
  EXPECT_EQ(dib->CountHBlackPixelSegment(0, 0, 6), 5);
  EXPECT_EQ(dib->CountVBlackPixelSegment(5, 0, 2), 0);
}

TEST(PixelCounters, TwentyFourBitBlackUsesTheRoundedAverage) {
  auto dib = Blank(2, 1, pf24bit, 200);
  // The two pixels sit on either side of the limit: 127 is black, 128 is not. Truncating the
  // average would make both 127 and both black.
  SetRGB(*dib, 0, 0, 127, 128, 128);  // 127.67 rounds to 128
  SetRGB(*dib, 1, 0, 127, 127, 128);  // 127.33 rounds to 127
  EXPECT_EQ(dib->CountHBlackPixelSegment(0, 0, 1), 0);
  EXPECT_EQ(dib->CountHBlackPixelSegment(1, 0, 1), 1);
  EXPECT_EQ(dib->CountVBlackPixelSegment(1, 0, 1), 1);
}

TEST(PixelCounters, TwentyFourBitGrayLevelPerMode) {
  auto dib = Blank(1, 1, pf24bit, 200);
  SetRGB(*dib, 0, 0, 10, 200, 60);
  struct Case {
    TGrayConversionMode mode;
    int gray;
  };
  // Red 10, green 200 and blue 60 give an average of 270 / 3 = 90. The expected luminance of 105
  // equals (200 + 10) / 2.
  const Case cases[] = {{gcAverage, 90},     {gcMax, 200},           {gcMin, 10},
                        {gcLuminance, 105},  {gcLuminanceSaturated, 255}, {gcRedComponent, 10},
                        {gcGreenComponent, 200}, {gcBlueComponent, 60}};
  for (const Case& c : cases) {
    uint8_t g = uint8_t(c.gray);
    // With both limits at g, the pixel counts only if its gray level is exactly g.
    EXPECT_EQ(dib->CountHPixelSegmentInRange24Bit(0, 0, 1, g, g, c.mode), 1) << int(c.mode);
    EXPECT_EQ(dib->CountVPixelSegmentInRange24Bit(0, 0, 1, g, g, c.mode), 1) << int(c.mode);
    EXPECT_EQ(dib->CountHPixelSegmentUnderThreshold24Bit(0, 0, 1, g, c.mode), 0) << int(c.mode);
    // At 255, g + 1 would wrap to 0 as a byte, and nothing lies below 0.
    if (g < 255) {
      EXPECT_EQ(dib->CountVPixelSegmentUnderThreshold24Bit(0, 0, 1, uint8_t(g + 1), c.mode), 1);
    }
  }
  // A mode value just above gcBlueComponent counts nothing, even over the full range, instead of
  // raising.
  EXPECT_EQ(dib->CountHPixelSegmentInRange24Bit(0, 0, 1, 0, 255, TGrayConversionMode(gcBlueComponent + 1)), 0);
}

TEST(PixelCounters, WeighedModeUsesTheWeighedTables) {
  auto dib = Blank(1, 1, pf24bit, 200);
  SetRGB(*dib, 0, 0, 255, 255, 255);
  // White comes out as 254 in this mode, not 255, so the range is narrowed to that one value.
  EXPECT_EQ(dib->CountHPixelSegmentInRange24Bit(0, 0, 1, 254, 254, gcWeighed), 1);
}

TEST(PixelCounters, FormatAndRunErrors) {
  auto bits = Blank(10, 4, pf1bit, 200);
  auto gray = Blank(10, 4, pf8bit, 200);
  auto rgb = Blank(10, 4, pf24bit, 200);
  auto nibbles = Blank(10, 4, pf4bit, 200);
  // Runs the call and returns the text of its exception. Anything not derived from Exception
  // passes through and fails the test.
  auto message = [](auto f) {
    try {
      f();
    } catch (const Exception& e) {
      return e.Message;
    }
    return std::string("no exception");
  };
  const std::string need1 = "This operation requires 1 bit per pixel bitmap !";
  const std::string need8 = "This operation requires 8 bit per pixel bitmap !";
  EXPECT_EQ(message([&] { gray->CountHOnePixel1Bit(0); }), need1);
  EXPECT_EQ(message([&] { gray->CountVOnePixel1Bit(0); }), need1);
  EXPECT_EQ(message([&] { gray->CountVPixelSegment1Bit(0, 0, 2, 1); }), need1);
  EXPECT_EQ(message([&] { bits->CountHOnePixel8Bit(0, 5); }), need8);
  // The black counters accept several depths, so their error names no required one.
  EXPECT_EQ(message([&] { nibbles->CountHBlackPixelSegment(0, 0, 2); }), "Unsupported bit depth...");
  EXPECT_EQ(message([&] { nibbles->CountVBlackPixelSegment(0, 0, 2); }), "Unsupported bit depth...");
  // The counters named after a depth refuse other depths and runs past the image.
  EXPECT_EQ(message([&] { gray->CountHPixelSegment1Bit(0, 0, 2, 1); }), need1);
  EXPECT_EQ(message([&] { bits->CountHPixelSegmentUnderThreshold8Bit(0, 0, 10, 128); }), need8);
  EXPECT_EQ(message([&] { gray->CountHPixelSegmentInRange24Bit(0, 0, 10, 0, 9, gcAverage); }),
            "This operation requires 24 bit per pixel bitmap !");
  // Each bad run misses by the least possible amount: 5 + 6 = 11 pixels in a width of 10, or 2 + 3
  // = 5 rows in a height of 4.
  EXPECT_THROW(bits->CountHPixelSegment1Bit(5, 0, 6, 1), Exception);
  EXPECT_THROW(bits->CountHPixelSegment1Bit(-1, 0, 2, 1), Exception);
  EXPECT_THROW(bits->CountHPixelSegment1Bit(0, 4, 2, 1), Exception);
  EXPECT_THROW(bits->CountVPixelSegment1Bit(0, 2, 3, 1), Exception);
  EXPECT_THROW(bits->SetHOnePixelSegment(8, 0, 3), Exception);
  EXPECT_THROW(gray->CountHPixelSegmentInRange8Bit(0, 0, 11, 0, 255), Exception);
  EXPECT_THROW(gray->CountVPixelSegmentUnderThreshold8Bit(0, 0, 5, 255), Exception);
  EXPECT_THROW(rgb->CountVPixelSegmentInRange24Bit(10, 0, 1, 0, 255, gcAverage), Exception);
  EXPECT_THROW(bits->CountHOnePixel1Bit(4), Exception);
  EXPECT_THROW(bits->CountVOnePixel1Bit(10), Exception);
  // Empty runs count nothing, wherever they are.
  EXPECT_EQ(gray->CountHPixelSegmentInRange8Bit(50, 50, 0, 0, 255), 0);
  // A negative length is treated as empty, like zero.
  EXPECT_EQ(rgb->CountVPixelSegmentUnderThreshold24Bit(0, 0, -3, 255, gcAverage), 0);
}

TEST(PixelCounters, OneBitBlackFollowsThePalette) {
  auto dib = Blank(12, 2, pf1bit, 200);  // black is index 0
  dib->SetHOnePixelSegment(0, 0, 4);
  EXPECT_EQ(dib->CountHBlackPixelSegment(0, 0, 12), 8);
  // Column 0 holds a one above a zero, so it has one black pixel whichever index is black.
  EXPECT_EQ(dib->CountVBlackPixelSegment(0, 0, 2), 1);
  // Swapping the entries changes no pixel data, yet the black count of row 0 goes from the 8 zeros
  // to the 4 ones.
  std::swap(dib->Palette()[0], dib->Palette()[1]);  // black is index 1
  EXPECT_EQ(dib->CountHBlackPixelSegment(0, 0, 12), 4);
  EXPECT_EQ(dib->CountVBlackPixelSegment(0, 0, 2), 1);
  EXPECT_EQ(dib->CountVBlackPixelSegment(5, 0, 2), 0);
}

TEST(PixelCounters, TestPatternBytesWritesAByteCheckerboard) {
  auto dib = Blank(10, 3, pf1bit, 200);  // 2 used bytes, stride 4
  dib->TestPatternBytes();
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t j = 0; j < 2; ++j) EXPECT_EQ(dib->ScanLine(y)[j], (y + j) % 2 == 0 ? 255 : 0);
    // Byte 2 is padding and must stay as Blank left it.
    EXPECT_EQ(dib->ScanLine(y)[2], 0);
  }
  TDIB empty;
  EXPECT_THROW(empty.TestPatternBytes(), EIntOverflow);
}

TEST(PixelCounters, ImageWithoutRowsOrColumnsOverflows) {
  for (auto [w, h] : {std::pair{5, 0}, std::pair{0, 5}}) {
    auto dib = Blank(w, h, pf1bit, 200);
    // Column 0 doesn't exist in the 0 by 5 image either, but the error expected is still the
    // overflow one.
    EXPECT_THROW(dib->CountVOnePixel1Bit(0), EIntOverflow) << w << "x" << h;
    EXPECT_THROW(dib->TestPatternBytes(), EIntOverflow) << w << "x" << h;
  }
}
