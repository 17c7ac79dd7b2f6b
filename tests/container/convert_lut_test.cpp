// Look-up tables and the two palette repairs.
#include <gtest/gtest.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

std::unique_ptr<TDIB> Image(TPixelFormat pf, int w = 5, int h = 3) {
  auto dib = std::make_unique<TDIB>();
  dib->New(w, h, pf, 300, 300);
  return dib;
}

// Entry i holds top - i, wrapped to a byte when i is above top: with top 15, entry 18 is 253.
TGrayLut Reversed(int top) {
  TGrayLut lut{};
  for (int i = 0; i < 256; ++i) lut[size_t(i)] = uint8_t(top - i);
  return lut;
}

RGBQUAD Gray(uint8_t v) { return RGBQUAD{v, v, v, 0}; }

}  // namespace

TEST(LookUpTables, ApplyLutMapsUsedBytes) {
  auto d8 = Image(pf8bit);
  d8->SetPixelValue(0, 0, 10);
  d8->ApplyLUT(Reversed(255));
  EXPECT_EQ(d8->GetPixelValue(0, 0), 245);
  EXPECT_EQ(d8->GetPixelValue(4, 2), 255);
  // Rows are padded to four bytes, so five pixels leave bytes 5 to 7 unused.
  EXPECT_EQ(d8->ScanLine(0)[5], 0);  // padding is not mapped

  auto d4 = Image(pf4bit, 2, 1);
  // The nibbles 1 and 2 become 14 and 13. Looking up the whole byte, 18, would give 0xFD instead
  // of 0xED.
  d4->ScanLine(0)[0] = 0x12;
  d4->ApplyLUT(Reversed(15));  // each nibble by itself
  EXPECT_EQ(d4->ScanLine(0)[0], 0xED);

  auto d24 = Image(pf24bit, 1, 1);
  // Each colour byte goes through the same table: 10, 20 and 30 become 245, 235 and 225.
  d24->SetPixelValue(0, 0, 0x0A141E);
  d24->ApplyLUT(Reversed(255));
  EXPECT_EQ(d24->GetPixelValue(0, 0), 0xF5EBE1);

  EXPECT_THROW(Image(pf8bit, 0, 0)->ApplyLUT(Reversed(255)), EIntOverflow);
}

TEST(LookUpTables, ApplyLutOnPaletteWritesOnlyExistingEntries) {
  TGrayLut lut = Reversed(255);
  auto d8 = Image(pf8bit);
  d8->ApplyLUTOnPalette(lut);
  EXPECT_EQ(d8->PaletteEntry(0).rgbRed, 255);
  EXPECT_EQ(d8->PaletteEntry(255).rgbBlue, 0);

  // An entry takes the table value at its index, not at its old colour, so entry 1 gets 254. The
  // pixels follow the palette in the block, and writing 256 entries to a palette of two would run
  // over them; the fill pattern reveals that.
  auto d1 = Image(pf1bit, 64, 2);
  d1->FillAll(0x33);
  d1->ApplyLUTOnPalette(lut);
  EXPECT_EQ(d1->PaletteEntry(0).rgbGreen, 255);
  EXPECT_EQ(d1->PaletteEntry(1).rgbGreen, 254);
  for (uint32_t i = 0; i < 2 * d1->BytesPerLine(); ++i) ASSERT_EQ(d1->Bits()[i], 0x33) << i;
  auto d4 = Image(pf4bit, 8, 1);
  d4->FillAll(0x77);
  d4->ApplyLUTOnPalette(lut);
  EXPECT_EQ(d4->PaletteEntry(15).rgbRed, 240);
  EXPECT_EQ(d4->Bits()[0], 0x77);
}

TEST(LookUpTables, FixGrayPaletteOnEightBits) {
  auto d8 = Image(pf8bit);
  // Index 10 shows gray 245 under this reversed palette. The repair must renumber the pixel to 245
  // so that the picture stays the same on the plain ramp.
  for (int i = 0; i < 256; ++i) d8->SetPaletteEntry(i, Gray(uint8_t(255 - i)));
  d8->SetPixelValue(0, 0, 10);
  d8->FixGrayPalette();
  EXPECT_TRUE(d8->IsPaletteNormalized());
  EXPECT_EQ(d8->GetPixelValue(0, 0), 245);
  EXPECT_EQ(d8->GetPixelValue(1, 0), 255);
}

TEST(LookUpTables, FixGrayPaletteOnFourBitsGoesToTheNearestLevel) {
  auto d4 = Image(pf4bit, 4, 1);  // New's ramp 0, 16 .. 240
  for (int x = 0; x < 4; ++x) d4->SetPixelValue(x, 0, 15 - x * 5);  // 15, 10, 5, 0
  d4->FixGrayPalette();
  EXPECT_TRUE(d4->IsPaletteNormalized());
  // Grays 240, 160, 80, 0 on the ramp 0, 17 .. 255.
  EXPECT_EQ(d4->GetPixelValue(0, 0), 14);
  // Dividing by 17 gives the level: 160 / 17 = 9.4 goes to 9 and 80 / 17 = 4.7 to 5.
  EXPECT_EQ(d4->GetPixelValue(1, 0), 9);
  EXPECT_EQ(d4->GetPixelValue(2, 0), 5);
  EXPECT_EQ(d4->GetPixelValue(3, 0), 0);
  EXPECT_THROW(Image(pf24bit)->FixGrayPalette(), Exception);
}

TEST(LookUpTables, FixMonoPaletteKeepsTheLook) {
  // New puts black first, while a normalized 1-bit palette has white first. The repair therefore
  // exchanges the entries and inverts the pixels together.
  auto d1 = Image(pf1bit, 10, 2);
  d1->SetPixelValue(3, 0, 1);  // one white pixel on black
  EXPECT_FALSE(d1->IsPaletteNormalized());
  d1->FixMonoPalette();
  EXPECT_TRUE(d1->IsPaletteNormalized());
  EXPECT_EQ(d1->GetPixelValue(3, 0), 0);
  EXPECT_EQ(d1->GetPixelValue(4, 0), 1);
  EXPECT_EQ(d1->GetPixelValue(3, 0), d1->GetWhiteValue());

  // A second run must not invert the pixels again.
  auto normalized = d1->Duplicate();
  normalized->FixMonoPalette();  // already white first: unchanged
  EXPECT_EQ(normalized->GetPixelValue(3, 0), 0);

  // Two grays that are not black and white are left alone, both palette and pixels.
  auto twoGrays = Image(pf1bit, 8, 1);
  twoGrays->SetPaletteEntry(0, Gray(40));
  twoGrays->SetPaletteEntry(1, Gray(200));
  twoGrays->SetPixelValue(0, 0, 1);
  twoGrays->FixMonoPalette();
  EXPECT_EQ(twoGrays->PaletteEntry(0).rgbRed, 40);
  EXPECT_EQ(twoGrays->GetPixelValue(0, 0), 1);

  try {
    Image(pf8bit)->FixMonoPalette();
    // Reached only if nothing was thrown, which would otherwise pass unnoticed.
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "This operation requires 1 bit per pixel bitmap !");
  }
}
