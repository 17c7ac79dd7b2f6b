// Fills, row padding and palette tests.
#include <gtest/gtest.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

RGBQUAD Gray(uint8_t v) { return RGBQUAD{v, v, v, 0}; }

std::unique_ptr<TDIB> Image(TPixelFormat pf, int w = 4, int h = 2) {
  auto dib = std::make_unique<TDIB>();
  dib->New(w, h, pf, 300, 300);
  return dib;
}

// Reverses the order of a new 1-bit palette, in which entry 0 is black and entry 1 white.
void MakeWhiteFirst(TDIB& dib) {
  dib.SetPaletteEntry(0, Gray(255));
  dib.SetPaletteEntry(1, Gray(0));
}

}  // namespace

TEST(Fills, FillAllCoversPaddingToo) {
  auto dib = Image(pf8bit, 5, 3);  // stride 8
  dib->FillAll(0xA5);
  // Five pixel bytes are padded to a stride of 8, so the loop checks 24 bytes, 9 of them padding.
  for (uint32_t i = 0; i < 3 * dib->BytesPerLine(); ++i) ASSERT_EQ(dib->Bits()[i], 0xA5) << i;
  auto empty = Image(pf8bit, 0, 0);
  EXPECT_NO_THROW(empty->FillAll(1));
}

TEST(Fills, BlankAndBlackFollowTheOneBitPolarity) {
  struct Case {
    TPixelFormat pf;
    bool whiteFirst;
    uint8_t blank, black;
  };
  const Case cases[] = {
      {pf1bit, false, 255, 0}, {pf1bit, true, 0, 255}, {pf4bit, false, 255, 0},
      {pf8bit, false, 255, 0}, {pf16bit, false, 255, 0}, {pf24bit, false, 255, 0}, {pf32bit, false, 255, 0},
  };
  for (const Case& c : cases) {
    auto dib = Image(c.pf);
    // The palette must be swapped before blanking, because the fill byte depends on which entry is
    // white. With white at index 1 a blank byte is 255, with white at index 0 it is 0.
    if (c.whiteFirst) MakeWhiteFirst(*dib);
    dib->BlankAll();
    EXPECT_EQ(dib->Bits()[0], c.blank) << int(c.pf);
    dib->BlackAll();
    EXPECT_EQ(dib->Bits()[0], c.black) << int(c.pf);
  }
  auto d1 = Image(pf1bit, 10, 2);
  d1->BlankAll();
  // Pixel 9 lies in the second byte of the last row, so the blank has to reach beyond the first
  // byte checked above.
  EXPECT_EQ(d1->GetPixelValue(9, 1), d1->GetWhiteValue());
}

TEST(Fills, BlankUnusedPixelCountsAndMasks) {
  auto d1 = Image(pf1bit, 10, 2);
  d1->FillAll(0xFF);
  // Ten 1-bit pixels sit in a 32-bit row, leaving 22 bits. The result is the count for one row,
  // although both rows are masked.
  EXPECT_EQ(d1->BlankUnusedPixel(true), 22);
  for (int y = 0; y < 2; ++y) {
    const uint8_t* row = d1->ScanLine(y);
    EXPECT_EQ(row[0], 0xFF);
    // Pixels 8 and 9 occupy the two highest bits of this byte. Passing true clears the six bits
    // below them (0xC0), passing false sets them (0x3F), and the pixels themselves must survive
    // both.
    EXPECT_EQ(row[1], 0xC0);
    EXPECT_EQ(row[2], 0x00);
    EXPECT_EQ(row[3], 0x00);
  }
  d1->FillAll(0);
  EXPECT_EQ(d1->BlankUnusedPixel(false), 22);
  EXPECT_EQ(d1->ScanLine(0)[0], 0x00);
  EXPECT_EQ(d1->ScanLine(0)[1], 0x3F);
  EXPECT_EQ(d1->ScanLine(0)[3], 0xFF);

  struct Case {
    TPixelFormat pf;
    int width;
    int bits;
  };
  // The expected bits are the row length rounded up to 32 bits, less the pixels: 5 x 8 = 40 leaves
  // 24 of 64, and 3 x 4 = 12 leaves 20 of 32. Where 0 is returned, no byte may change.
  const Case cases[] = {{pf8bit, 8, 0}, {pf8bit, 5, 24}, {pf4bit, 3, 20}, {pf16bit, 3, 16},
                        {pf24bit, 1, 8}, {pf32bit, 3, 0}, {pf15bit, 3, 0}};
  for (const Case& c : cases) {
    auto dib = Image(c.pf, c.width, 2);
    dib->FillAll(0x11);
    EXPECT_EQ(dib->BlankUnusedPixel(true), c.bits) << int(c.pf);
    if (c.bits == 0) {
      for (uint32_t i = 0; i < 2 * dib->BytesPerLine(); ++i) ASSERT_EQ(dib->Bits()[i], 0x11);
    }
  }
}

TEST(Palette, EntriesAndGrayTest) {
  auto d8 = Image(pf8bit);
  EXPECT_TRUE(d8->IsPaletteGray());
  d8->SetPaletteEntry(3, RGBQUAD{1, 2, 3, 0});
  RGBQUAD e = d8->PaletteEntry(3);
  EXPECT_EQ(e.rgbBlue, 1);
  EXPECT_EQ(e.rgbGreen, 2);
  EXPECT_EQ(e.rgbRed, 3);
  EXPECT_FALSE(d8->IsPaletteGray());
  auto d1 = Image(pf1bit);
  // Pure red would fail the test in an 8-bit palette.
  d1->SetPaletteEntry(0, RGBQUAD{0, 0, 255, 0});
  EXPECT_TRUE(d1->IsPaletteGray());  // 1-bit palettes count as gray
  // Having no palette by format gives false here, yet counts as normalized in the next test.
  EXPECT_FALSE(Image(pf24bit)->IsPaletteGray());
  EXPECT_TRUE(Image(pf4bit)->IsPaletteGray());
}

TEST(Palette, NormalizedPalettesDifferFromNewOnes) {
  // New 1-bit palettes start with black, while the normalized order starts with white.
  EXPECT_FALSE(Image(pf1bit)->IsPaletteNormalized());
  EXPECT_FALSE(Image(pf4bit)->IsPaletteNormalized());
  EXPECT_TRUE(Image(pf8bit)->IsPaletteNormalized());
  EXPECT_TRUE(Image(pf24bit)->IsPaletteNormalized());
  EXPECT_TRUE(Image(pf16bit)->IsPaletteNormalized());

  auto d1 = Image(pf1bit);
  MakeWhiteFirst(*d1);
  EXPECT_TRUE(d1->IsPaletteNormalized());
  auto d4 = Image(pf4bit);
  // The normalized 4-bit ramp steps by 17 and so ends at 15 x 17 = 255.
  for (int i = 0; i < 16; ++i) d4->SetPaletteEntry(i, Gray(uint8_t(17 * i)));
  EXPECT_TRUE(d4->IsPaletteNormalized());
  auto d8 = Image(pf8bit);
  // One entry that differs from its index by 1 is enough to fail.
  d8->SetPaletteEntry(255, Gray(254));
  EXPECT_FALSE(d8->IsPaletteNormalized());
}

TEST(Palette, GrayToPseudoColors) {
  auto d8 = Image(pf8bit);
  d8->GrayToPseudoColors();
  RGBQUAD e = d8->PaletteEntry(27);  // bits 0, 1, 3 and 4
  EXPECT_EQ(e.rgbBlue, 192);
  EXPECT_EQ(e.rgbRed, 128);
  EXPECT_EQ(e.rgbGreen, 64);
  // All index bits set gives 128 + 64 in each channel, so the top entry does not become full
  // white.
  e = d8->PaletteEntry(255);
  EXPECT_EQ(e.rgbBlue, 192);
  EXPECT_EQ(e.rgbRed, 192);
  EXPECT_EQ(e.rgbGreen, 192);
}

TEST(Palette, SetPaletteFromLogPaletteTakesAtMostThePaletteSize) {
  // Mirrors the LOGPALETTE header, with room for three entries where the Windows type declares
  // one. 0x300 is the version number Windows expects.
  struct {
    uint16_t version = 0x300, count = 3;
    PALETTEENTRY entries[3] = {{10, 20, 30, 7}, {40, 50, 60, 7}, {70, 80, 90, 7}};
  } log;
  auto d1 = Image(pf1bit, 8, 1);
  d1->FillAll(0x5A);
  // Only two of the three entries fit a 1-bit palette.
  d1->SetPaletteFromLogPalette(reinterpret_cast<const LOGPALETTE*>(&log));
  RGBQUAD e = d1->PaletteEntry(1);
  // PALETTEENTRY starts with red and RGBQUAD with blue, so channels are matched by name and not by
  // position. The flags value 7 must not end up in rgbReserved.
  EXPECT_EQ(e.rgbRed, 40);
  EXPECT_EQ(e.rgbGreen, 50);
  EXPECT_EQ(e.rgbBlue, 60);
  EXPECT_EQ(e.rgbReserved, 0);
  EXPECT_EQ(d1->Bits()[0], 0x5A);  // the third entry did not reach the pixels
}

// A released image keeps its format but has no palette left to look at.
TEST(Palette, ReleasedImagesHaveNoEntriesToTest) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit}) {
    TDIB d;
    d.New(3, 3, pf, 300, 300);
    d.Deallocate();
    EXPECT_TRUE(d.IsPaletteGray());
    EXPECT_TRUE(d.IsPaletteNormalized());
    // The calls without an expectation pass by returning: each must notice that there are no
    // entries before it touches any.
    d.GrayToPseudoColors();
    TGrayLut lut{};
    d.ApplyLUTOnPalette(lut);
    d.ConvertToGrayScale();
    EXPECT_EQ(d.GetWhiteValue(), 0);
    struct {
      uint16_t version = 0x300, count = 1;
      PALETTEENTRY entries[1] = {{10, 20, 30, 0}};
    } log;
    d.SetPaletteFromLogPalette(reinterpret_cast<const LOGPALETTE*>(&log));
  }
}
