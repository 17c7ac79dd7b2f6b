// Duplicate, DuplicateEmpty, Copy, Invert and InvertPaletteAnPixels.
#include <gtest/gtest.h>

#include <cstring>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// The horizontal and vertical resolutions differ, 300 against 200, so a copy that exchanged them
// would fail the tests that read both back.
std::unique_ptr<TDIB> Image(TPixelFormat pf, int w, int h) {
  auto dib = std::make_unique<TDIB>();
  dib->New(w, h, pf, 300, 200);
  return dib;
}

// A deterministic picture: every pixel value depends on its place.
void Paint(TDIB& dib) {
  for (uint32_t y = 0; y < dib.Height(); ++y)
    for (uint32_t x = 0; x < dib.Width(); ++x) dib.SetPixelValue(int(x), int(y), int(x * 7 + y * 13 + 1));
}

// Comparing the sizes first keeps memcmp from reading past the shorter block. The bytes start at
// the header, so palette, rows and row padding have to match too.
bool SameBlock(const TDIB& a, const TDIB& b) {
  return a.MemorySize() == b.MemorySize() && std::memcmp(a.DibInfoPointer(), b.DibInfoPointer(), a.MemorySize()) == 0;
}

}  // namespace

TEST(Copy, DuplicateIsAnIndependentByteCopy) {
  // pf15bit is left out because its duplicate reads back as pf16bit, which the format check below
  // would not accept.
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit}) {
    auto src = Image(pf, 7, 5);
    Paint(*src);
    auto dup = src->Duplicate();
    ASSERT_TRUE(dup);
    EXPECT_TRUE(SameBlock(*src, *dup)) << int(pf);
    EXPECT_NE(dup->DibInfoPointer(), src->DibInfoPointer());
    EXPECT_EQ(dup->PixelFormat(), pf);
    EXPECT_TRUE(dup->FreeMemory());
    EXPECT_EQ(dup->XResolution(), 300);
    EXPECT_EQ(dup->YResolution(), 200);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x) ASSERT_EQ(dup->GetPixelValue(x, y), src->GetPixelValue(x, y));
    // Paint leaves 1 at (0, 0) in both images. If they shared memory, writing 0 to the copy and
    // then 1 to the source would make both read 1. The two values fit even a 1-bit pixel.
    dup->SetPixelValue(0, 0, 0);
    dup->SetPixelValue(1, 0, 0);
    src->SetPixelValue(0, 0, 1);
    EXPECT_NE(dup->GetPixelValue(0, 0), src->GetPixelValue(0, 0));
  }
}

TEST(Copy, DuplicateKeepsWhiteFirstPaletteAndReadsFifteenBitAsSixteen) {
  auto src = Image(pf1bit, 10, 3);
  src->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  src->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  Paint(*src);
  auto dup = src->Duplicate();
  EXPECT_TRUE(SameBlock(*src, *dup));
  // The white value comes from the palette, so with white in entry 0 it is 0 and not 1.
  EXPECT_EQ(dup->GetWhiteValue(), 0);
  EXPECT_EQ(dup->GetBlackValue(), 1);

  // For pf15bit New writes 16 bits per pixel into the header, so a format derived again from that
  // header is pf16bit.
  auto d15 = Image(pf15bit, 3, 1);
  EXPECT_EQ(d15->Duplicate()->PixelFormat(), pf16bit);
}

TEST(Copy, DuplicateOrCopyOfAnEmptyImageRaises) {
  TDIB empty;
  EXPECT_THROW(empty.Duplicate(), Exception);
  auto img = Image(pf8bit, 2, 2);
  EXPECT_THROW(img->Copy(empty), Exception);
  EXPECT_THROW(empty.Copy(*img), Exception);
}

TEST(Copy, DuplicateEmptyUsesNewPaletteAndFill) {
  auto d24 = Image(pf24bit, 3, 2);
  Paint(*d24);
  auto white = d24->DuplicateEmpty(255);
  EXPECT_EQ(white->Width(), 3u);
  EXPECT_EQ(white->Height(), 2u);
  EXPECT_EQ(white->XResolution(), 300);
  EXPECT_EQ(white->YResolution(), 200);
  EXPECT_EQ(white->GetPixelValue(2, 1), 0xFFFFFF);

  auto d1 = Image(pf1bit, 10, 2);
  d1->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  auto ones = d1->DuplicateEmpty(0x1FF);  // the low byte counts
  EXPECT_EQ(ones->GetPixelValue(9, 1), 1);
  EXPECT_EQ(ones->PaletteEntry(0).rgbRed, 0);  // New's palette, black first
  EXPECT_EQ(ones->GetWhiteValue(), 1);
}

TEST(Copy, CopyOverwritesBlockOfEqualSize) {
  auto src = Image(pf8bit, 6, 4);
  Paint(*src);
  src->SetPaletteEntry(5, RGBQUAD{1, 2, 3, 0});
  auto dst = Image(pf8bit, 6, 4);
  dst->Copy(*src);
  EXPECT_TRUE(SameBlock(*src, *dst));
  EXPECT_EQ(dst->PaletteEntry(5).rgbRed, 3);

  // Equal width and format are not enough. Rows take 12 bytes, so the blocks hold 1064 + 132 and
  // 1064 + 120 bytes, and the size check refuses the copy.
  auto taller = Image(pf8bit, 10, 11);
  auto ten = Image(pf8bit, 10, 10);
  try {
    taller->Copy(*ten);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unable to copy data from differnt size DIBs !");
  }
}

TEST(Copy, CopyBetweenShapesOfEqualSizeRederivesTheLayout) {
  auto wide = Image(pf8bit, 8, 4);
  auto tall = Image(pf8bit, 4, 8);
  // Four rows of 8 bytes and eight rows of 4 both make 1064 + 32 = 1096 bytes, so the size check
  // lets the copy through. With the old stride of 8, the reads below would skip every second row.
  ASSERT_EQ(wide->MemorySize(), tall->MemorySize());
  Paint(*tall);
  wide->Copy(*tall);
  EXPECT_EQ(wide->Width(), 4u);
  EXPECT_EQ(wide->Height(), 8u);
  EXPECT_EQ(wide->BytesPerLine(), 4u);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x) ASSERT_EQ(wide->GetPixelValue(x, y), tall->GetPixelValue(x, y));
}

TEST(Copy, InvertComplementsUsedBytesOnly) {
  auto d8 = Image(pf8bit, 3, 2);
  d8->SetPixelValue(0, 0, 0);
  d8->SetPixelValue(1, 0, 200);
  d8->Invert();
  EXPECT_EQ(d8->GetPixelValue(0, 0), 255);
  EXPECT_EQ(d8->GetPixelValue(1, 0), 55);
  EXPECT_EQ(d8->ScanLine(0)[3], 0);  // padding stays

  // Ten pixels use two bytes of a 4-byte row. Whole bytes are complemented, so the six spare bits
  // of the second byte flip as well: 0xFF, not 0xC0.
  auto d1 = Image(pf1bit, 10, 2);
  d1->Invert();
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(d1->ScanLine(y)[0], 0xFF);
    EXPECT_EQ(d1->ScanLine(y)[1], 0xFF);
    EXPECT_EQ(d1->ScanLine(y)[2], 0x00);
    EXPECT_EQ(d1->ScanLine(y)[3], 0x00);
  }
  auto d24 = Image(pf24bit, 1, 1);
  d24->SetPixelValue(0, 0, 0x102030);
  d24->Invert();
  EXPECT_EQ(d24->GetPixelValue(0, 0), 0xEFDFCF);
}

TEST(Copy, InvertOfAnImageWithoutRowsRaisesOverflow) {
  EXPECT_THROW(Image(pf8bit, 0, 0)->Invert(), EIntOverflow);
  EXPECT_THROW(Image(pf8bit, 4, 0)->Invert(), EIntOverflow);
}

TEST(Copy, InvertPaletteAndPixelsKeepsTheLook) {
  auto d8 = Image(pf8bit, 5, 3);
  Paint(*d8);
  auto before = d8->Duplicate();
  // Pixel v becomes 255 - v, so palette entry 255 - v must now hold the colour that entry v had.
  // At (0, 1) the value 14 turns into 241 and still shows gray 14.
  d8->InvertPaletteAnPixels();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      ASSERT_EQ(d8->GetPixelValue(x, y), 255 - before->GetPixelValue(x, y));
      ASSERT_EQ(d8->GetPixelGray(x, y, gcWeighed), before->GetPixelGray(x, y, gcWeighed));
    }
  auto d1 = Image(pf1bit, 9, 2);
  d1->InvertPaletteAnPixels();
  EXPECT_EQ(d1->PaletteEntry(0).rgbRed, 255);
  EXPECT_EQ(d1->GetPixelValue(0, 0), 1);
  EXPECT_EQ(d1->GetPixelValue(0, 0), d1->GetBlackValue());
}
