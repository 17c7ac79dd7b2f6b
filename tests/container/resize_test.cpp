// Resize, Scale and Resample.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// Masked to one byte, so the value fits an 8-bit pixel unchanged.
uint32_t Pattern(int32_t x, int32_t y) { return uint32_t(x * 7 + y * 13 + 1) & 0xFF; }

}  // namespace

TEST(Resize, SameSizeLeavesTheBlockUntouched) {
  auto d = Image(10, 4, pf8bit, Pattern);
  // Ten 8-bit pixels are padded to a stride of 12, so bytes 10 and 11 lie outside the picture.
  d->ScanLine(0)[10] = 0x5A;  // padding
  uint8_t* bits = d->Bits();
  d->Resize(10, 4, 7);
  // The same address and the surviving padding byte show that nothing was reallocated and the fill
  // byte 7 was not used.
  EXPECT_EQ(d->Bits(), bits);
  EXPECT_EQ(d->ScanLine(0)[10], 0x5A);
}

TEST(Resize, NewBottomRowsTakeTheFillByte) {
  auto d = Image(10, 3, pf8bit, Pattern);
  d->Resize(10, 5, 255);
  ASSERT_EQ(d->Height(), 5u);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), Pattern(x, y));
  // The loop runs over the whole stride, because the fill covers the padding of new rows as well
  // as their pixels.
  for (int32_t y = 3; y < 5; ++y)
    for (uint32_t i = 0; i < d->BytesPerLine(); ++i) EXPECT_EQ(d->ScanLine(y)[i], 255);
  EXPECT_EQ(d->Header()->biSizeImage, 5u * 12u);
}

TEST(Resize, NewColumnsInsideTheOldStrideKeepThePadding) {
  auto d = Image(10, 3, pf8bit, Pattern);
  // Widths 10 and 12 have the same stride of 12. Growing between them moves no bytes, so whatever
  // the padding held turns into visible pixels; the marks differ by row to show that each row
  // keeps its own.
  for (int32_t y = 0; y < 3; ++y) d->ScanLine(y)[10] = d->ScanLine(y)[11] = uint8_t(0x40 + y);
  d->Resize(12, 3, 7);
  EXPECT_EQ(d->BytesPerLine(), 12u);
  for (int32_t y = 0; y < 3; ++y) {
    EXPECT_EQ(d->GetPixelValue(10, y), 0x40 + y);
    EXPECT_EQ(d->GetPixelValue(11, y), 0x40 + y);
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), Pattern(x, y));
  }
}

TEST(Resize, BytesBeyondTheOldStrideTakeTheFillByte) {
  auto d = Image(10, 3, pf8bit, Pattern);
  d->Resize(20, 3, 7);
  EXPECT_EQ(d->BytesPerLine(), 20u);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), Pattern(x, y));
    // Columns 10 and 11 were padding of the old 12-byte row and come along with it as 0; the fill
    // starts only at byte 12.
    EXPECT_EQ(d->GetPixelValue(10, y), 0);
    EXPECT_EQ(d->GetPixelValue(11, y), 0);
    for (int32_t x = 12; x < 20; ++x) EXPECT_EQ(d->GetPixelValue(x, y), 7);
  }
}

TEST(Resize, ShrinkingKeepsTheTopLeftPartInEveryFormat) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    // The formats from 16 bits up share one mask, since the largest value, 255 x 37 = 9435, fits
    // in 16 bits.
    const uint32_t mask = pf == pf1bit ? 1 : pf == pf4bit ? 15 : pf == pf8bit ? 255 : 0xFFFF;
    auto value = [&](int32_t x, int32_t y) { return Pattern(x, y) * 37 & mask; };
    // At 1 bit, 37 columns need 5 bytes in a stride of 8, and the 5 kept columns end in the middle
    // of a byte.
    auto d = Image(37, 9, pf, value);
    d->Resize(5, 4, 0);
    ASSERT_EQ(d->Width(), 5u);
    ASSERT_EQ(d->Height(), 4u);
    EXPECT_EQ(d->PixelFormat(), pf);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), value(x, y));
    // After growing again only the kept 5 x 4 part is compared, because the other pixels come from
    // padding and fill.
    d->Resize(40, 11, 0);
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), value(x, y));
  }
}

TEST(Resize, KeepsPaletteAndResolution) {
  auto d = Image(8, 8, pf8bit, Pattern, 200);
  // RGBQUAD is stored blue, green, red, reserved, so the 3 is the red value.
  d->Palette()[3] = RGBQUAD{1, 2, 3, 0};
  d->Resize(3, 30, 0);
  EXPECT_EQ(d->XResolution(), 200);
  EXPECT_EQ(d->Palette()[3].rgbRed, 3);
  // 1064 is the 40-byte header plus 256 palette entries of 4 bytes; each of the 30 rows of 3
  // pixels takes a stride of 4.
  EXPECT_EQ(d->MemorySize(), 1064u + 30u * 4u);
}

TEST(Resize, ShrinkingTheStrideWithoutRowsRaises) {
  TDIB d;
  // An image without rows can be created. Resizing it from 10 to 2 columns cuts the stride from 12
  // to 4 with no row to move, and that raises.
  d.New(10, 0, pf8bit, 300, 300);
  EXPECT_THROW(d.Resize(2, 0, 0), EIntOverflow);
}

TEST(Resize, FailedReallocationLeavesAnEmptyImage) {
  auto d = Image(10, 10, pf8bit, Pattern);
  // EXPECT_THROW lets the test run on after a miss, so the failure setting is put back either way
  // and does not leak into later tests.
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(d->Resize(100, 100, 0), EOSError);
  GlobalMemoryTesting::FailAfter(-1);
  // The old pixels are gone after a failed reallocation; a caller cannot simply retry on the same
  // object.
  EXPECT_TRUE(d->Empty());
  EXPECT_EQ(d->Width(), 0u);
}

TEST(Scale, NearestNeighbourHalfKeepsEvenPixels) {
  auto d = Image(10, 8, pf8bit, Pattern);
  d->Scale(5, 4, false);
  ASSERT_EQ(d->Width(), 5u);
  ASSERT_EQ(d->Height(), 4u);
  for (int32_t j = 0; j < 4; ++j)
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(uint32_t(d->GetPixelValue(i, j)), Pattern(2 * i, 2 * j));
}

TEST(Scale, NearestNeighbourRoundsHalfToEven) {
  // 6 -> 4 columns: ratio 1.5, so x = 1 reads Round(1.5) = 2 and x = 3 reads Round(4.5) = 4.
  auto d = Image(6, 1, pf8bit, [](int32_t x, int32_t) { return uint32_t(10 * x); });
  // With the ratio 1.5 the columns read are 0, 2, 3 and 4, so source columns 1 and 5 are skipped.
  // Rounding halves up would read column 5 for x = 3 and end in 50.
  d->Scale(4, 1, false);
  std::vector<int32_t> got;
  for (int32_t x = 0; x < 4; ++x) got.push_back(d->GetPixelValue(x, 0));
  EXPECT_EQ(got, (std::vector<int32_t>{0, 20, 30, 40}));
}

TEST(Scale, NearestNeighbourRoundsRowsHalfToEven) {
  // 6 -> 4 rows: y = 1 copies row Round(1.5) = 2 and y = 3 row Round(4.5) = 4.
  auto d = Image(3, 6, pf8bit, [](int32_t x, int32_t y) { return uint32_t(10 * y + x); });
  d->Scale(3, 4, false);
  ASSERT_EQ(d->Height(), 4u);
  const int32_t from[4] = {0, 2, 3, 4};
  for (int32_t y = 0; y < 4; ++y)
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(d->GetPixelValue(x, y), 10 * from[y] + x) << x << "," << y;
}

TEST(Scale, NearestNeighbourEnlargingReadsOnlyRealPixels) {
  // 2 -> 4: x = 3 asks for Round(1.5) = 2, one past the old width: the last
  // column answers, not the canvas.
  for (TPixelFormat pf : {pf1bit, pf8bit, pf24bit}) {
    SCOPED_TRACE(int(pf));
    // In the 8 and 24-bit images the values are 1 to 4, so a 0 in the result could not have come
    // from the source.
    auto value = [&](int32_t x, int32_t y) { return pf == pf1bit ? uint32_t(x == 1 && y == 1) : uint32_t(1 + x + 2 * y); };
    auto d = Image(2, 2, pf, value);
    d->Scale(4, 4, false);
    // At ratio 0.5 the positions are 0, 0.5, 1 and 1.5; they round to 0, 0, 1 and 2, and the 2 is
    // held at the last index, 1.
    const int32_t from[4] = {0, 0, 1, 1};
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), value(from[x], from[y])) << x << "," << y;
  }
}

TEST(Scale, BoxAverageOfOnePixelFillsEveryNewPixel) {
  auto d = Image(1, 1, pf8bit, [](int32_t, int32_t) { return 100u; });
  // Enlarging makes each box narrower than a pixel, yet it must still take in the one source pixel
  // and not average over nothing.
  d->Scale(2, 2, true);
  for (int32_t y = 0; y < 2; ++y)
    for (int32_t x = 0; x < 2; ++x) EXPECT_EQ(d->GetPixelValue(x, y), 100);
}

TEST(Scale, BoxAverageOf24BitsAveragesChannelsApart) {
  // (R, G, B) = (255, 0, 0) and (0, 0, 255): 127.5 rounds to the even 128.
  const uint32_t red = 255, blue = 255u << 16;
  auto d = Image(2, 1, pf24bit, [&](int32_t x, int32_t) { return x == 0 ? red : blue; });
  d->Scale(1, 1, true);
  EXPECT_EQ(uint32_t(d->GetPixelValue(0, 0)), 128u | (128u << 16));
}

TEST(Scale, BoxAverageTruncatesTheBoxEdges) {
  // 3 -> 2: boxes [0, 0] and [Trunc(1.5), Trunc(3 - 1)] = [1, 2]; (20 + 31) / 2 = 25.5 -> 26.
  auto d = Image(3, 1, pf8bit, [](int32_t x, int32_t) { return uint32_t(x == 0 ? 10 : x == 1 ? 20 : 31); });
  // Column 1 counts only towards the second box: the first ends at Trunc(1.5 - 1) = 0.
  d->Scale(2, 1, true);
  EXPECT_EQ(d->GetPixelValue(0, 0), 10);
  EXPECT_EQ(d->GetPixelValue(1, 0), 26);
}

TEST(Scale, BoxAverageOfOneBitNeedsMoreThanHalf) {
  // One set pixel of two is exactly half and gives 0; two of three give 1.
  auto half = Image(2, 1, pf1bit, [](int32_t x, int32_t) { return uint32_t(x == 0); });
  half->Scale(1, 1, true);
  EXPECT_EQ(half->GetPixelValue(0, 0), 0);
  auto full = Image(3, 1, pf1bit, [](int32_t x, int32_t) { return uint32_t(x != 1); });
  full->Scale(1, 1, true);
  EXPECT_EQ(full->GetPixelValue(0, 0), 1);
}

TEST(Scale, BoxAverageHalvesAnEightBitImage) {
  auto d = Image(8, 6, pf8bit, Pattern);
  d->Scale(4, 3, true);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) {
      double sum = 0;
      for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 2; ++i) sum += Pattern(2 * x + i, 2 * y + j);
      // The expected value goes through the same Round as other results, since a sum of four bytes
      // can end in .5 and the tie rule then matters.
      EXPECT_EQ(d->GetPixelValue(x, y), int32_t(Round(sum / 4))) << x << "," << y;
    }
}

TEST(Scale, ToZeroRaisesBeforeAnythingChanges) {
  // Both paths divide by the new size, so both are checked; the last pixel shows that the image
  // was not cut before the exception.
  for (bool interpolate : {false, true}) {
    auto d = Image(10, 8, pf8bit, Pattern);
    EXPECT_THROW(d->Scale(0, 4, interpolate), EZeroDivide);
    EXPECT_THROW(d->Scale(5, 0, interpolate), EZeroDivide);
    ASSERT_EQ(d->Width(), 10u);
    ASSERT_EQ(d->Height(), 8u);
    EXPECT_EQ(uint32_t(d->GetPixelValue(9, 7)), Pattern(9, 7));
  }
}

TEST(Resample, HalvesA300DpiImageTo150) {
  auto d = Image(1000, 600, pf8bit, [](int32_t, int32_t) { return 0u; });
  // 1000 x 150 / 300 = 500 columns.
  d->Resample(150, 150, false);
  EXPECT_EQ(d->Width(), 500u);
  EXPECT_EQ(d->Height(), 300u);
  // 150 dpi is 150 / 0.0254 = 5905.5 pixels per metre, stored as 5906.
  EXPECT_EQ(d->Header()->biXPelsPerMeter, 5906);
  EXPECT_EQ(d->Header()->biYPelsPerMeter, 5906);
}

TEST(Resample, WithoutResolutionRaises) {
  // A resolution of 0 leaves no ratio to compute, and the size must stay as it was.
  auto d = Image(10, 10, pf8bit, Pattern, 0);
  EXPECT_THROW(d->Resample(150, 150, false), EZeroDivide);
  EXPECT_EQ(d->Width(), 10u);
}
