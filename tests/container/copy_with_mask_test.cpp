/*
 * Checks that CopyWithMask builds a new image of the requested area's size, fills it with white
 * and takes over the source pixels that the mask does not cover. Sources are painted with a
 * formula of the pixel's place, so an expected value is computed again instead of being stored. A
 * null mask copies everything the source can supply, and a nonzero mask pixel leaves white in the
 * copy.
 */
#include <gtest/gtest.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// The modulo keeps values within the range of the pixel format. For (3, 2) the sum is 21 + 26 =
// 47, which stays 47 under 256 and becomes 15 under 16.
uint32_t Pattern(int x, int y, uint32_t modulo) { return uint32_t(x * 7 + y * 13) % modulo; }

std::unique_ptr<TDIB> PatternImage(int w, int h, TPixelFormat format, uint32_t modulo) {
  auto dib = std::make_unique<TDIB>();
  dib->New(w, h, format, 200, 150);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib->SetPixelValue(x, y, int32_t(Pattern(x, y, modulo)));
  return dib;
}

TEST(CopyWithMask, CopiesTheTopLeftCornerAtAreaSize) {
  auto src = PatternImage(100, 100, pf8bit, 256);
  // Right and bottom are exclusive here, so 0 to 50 gives 50 pixels. Crop counts its right and
  // bottom edges in.
  auto copy = CopyWithMask(*src, nullptr, Rect(0, 0, 50, 50));
  ASSERT_EQ(copy->Width(), 50u);
  ASSERT_EQ(copy->Height(), 50u);
  EXPECT_EQ(copy->PixelFormat(), pf8bit);
  EXPECT_EQ(copy->XResolution(), 200);
  EXPECT_EQ(copy->YResolution(), 150);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(uint32_t(copy->GetPixelValue(x, y)), Pattern(x, y, 256));
  // The area gives only the size: the copy still starts at the source's corner.
  auto shifted = CopyWithMask(*src, nullptr, Rect(30, 40, 40, 45));
  ASSERT_EQ(shifted->Width(), 10u);
  ASSERT_EQ(shifted->Height(), 5u);
  EXPECT_EQ(uint32_t(shifted->GetPixelValue(3, 2)), Pattern(3, 2, 256));
}

TEST(CopyWithMask, BeyondTheSourceStaysFilledWith255) {
  // Source values stay below 200, so a 255 in the copy can only be the fill.
  auto src = PatternImage(4, 3, pf8bit, 200);
  auto copy = CopyWithMask(*src, nullptr, Rect(0, 0, 6, 5));
  EXPECT_EQ(uint32_t(copy->GetPixelValue(3, 2)), Pattern(3, 2, 200));
  EXPECT_EQ(copy->GetPixelValue(4, 0), 255);
  EXPECT_EQ(copy->GetPixelValue(0, 3), 255);
}

TEST(CopyWithMask, MaskedPixelsBecomeWhite) {
  struct Case {
    TPixelFormat format;
    uint32_t modulo;
    int32_t masked;  // the value a masked pixel reads back as
  };
  // White means all bits set up to 8 bits and in 24 bits, but 16-bit and 32-bit pixels read back
  // as 255. The 32-bit modulo of 2^31 keeps values non-negative as int32_t.
  const Case cases[] = {{pf1bit, 2, 1}, {pf4bit, 16, 15}, {pf8bit, 256, 255}, {pf16bit, 65536, 255},
                        {pf24bit, 16777216, 16777215}, {pf32bit, 1u << 31, 255}};
  auto mask = std::make_unique<TDIB>();
  mask->New(8, 8, pf1bit, 200, 200);
  mask->SetPixelValue(2, 3, 1);
  mask->SetPixelValue(7, 7, 1);
  for (const auto& c : cases) {
    auto src = PatternImage(8, 8, c.format, c.modulo);
    auto copy = CopyWithMask(*src, mask.get(), Rect(0, 0, 8, 8));
    EXPECT_EQ(copy->PixelFormat(), c.format);
    EXPECT_EQ(copy->GetPixelValue(2, 3), c.masked) << int(c.format);
    EXPECT_EQ(copy->GetPixelValue(7, 7), c.masked) << int(c.format);
    // (3, 2) mirrors the masked (2, 3), so a mask read with x and y exchanged would turn it white.
    EXPECT_EQ(uint32_t(copy->GetPixelValue(3, 2)), Pattern(3, 2, c.modulo)) << int(c.format);
    EXPECT_EQ(uint32_t(copy->GetPixelValue(0, 0)), Pattern(0, 0, c.modulo)) << int(c.format);
  }
}

// A mask smaller than the copy masks only what it covers.
TEST(CopyWithMask, PixelsOutsideASmallMaskAreCopied) {
  auto src = PatternImage(20, 20, pf8bit, 100);
  auto mask = PatternImage(5, 4, pf8bit, 1);  // all zero
  mask->SetPixelValue(4, 3, 9);
  auto copy = CopyWithMask(*src, mask.get(), Rect(0, 0, 20, 20));
  EXPECT_EQ(copy->GetPixelValue(4, 3), 255);
  // (5, 3) lies just right of the 5-pixel-wide mask; 35 + 39 = 74 must come through unchanged.
  EXPECT_EQ(uint32_t(copy->GetPixelValue(5, 3)), Pattern(5, 3, 100));
  EXPECT_EQ(uint32_t(copy->GetPixelValue(19, 19)), Pattern(19, 19, 100));
}

}  // namespace
