#include <gtest/gtest.h>

#include "DIBUnit.h"

using namespace newvcl32;

TEST(PixelValues, ReadBackEveryWrittenValueAtEveryDepth) {
  struct Case { TPixelFormat f; bool whiteFirst; std::vector<uint32_t> values; };
  const Case cases[] = {
      {pf1bit, false, {0, 1, 1, 0, 1}},
      {pf1bit, true, {0, 1, 1, 0, 1}},
      {pf4bit, false, {0, 15, 7, 8, 1}},
      {pf8bit, false, {0, 255, 128, 1, 77}},
      {pf15bit, false, {0, 32767, 0x1234, 1, 65535}},
      {pf16bit, false, {0, 65535, 0xBEEF, 1, 256}},
      {pf24bit, false, {0, 0xFFFFFF, 0x123456, 255, 0xFF0000}},
      {pf32bit, false, {0, 0xFFFFFFFFu, 0x80000001u, 0x00FF00FFu, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << int(c.f) << (c.whiteFirst ? " white first" : ""));
    TDIB d;
    d.New(13, 3, c.f, 300, 300);
    if (c.whiteFirst) std::swap(d.Palette()[0], d.Palette()[1]);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 13; ++x) d.SetPixelValue(x, y, int32_t(c.values[(x + y) % c.values.size()]));
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 13; ++x)
        ASSERT_EQ(uint32_t(d.GetPixelValue(x, y)), c.values[(x + y) % c.values.size()]) << x << "," << y;
    if (c.f == pf1bit) {
      // Either polarity: white and black name the two palette entries.
      const int32_t white = d.GetWhiteValue(), black = d.GetBlackValue();
      EXPECT_EQ(white, c.whiteFirst ? 0 : 1);
      EXPECT_EQ(black, 1 - white);
      d.SetPixelValue(0, 0, white);
      d.SetPixelValue(1, 0, black);
      EXPECT_EQ(d.Palette()[d.GetPixelValue(0, 0)].rgbRed, 255);
      EXPECT_EQ(d.Palette()[d.GetPixelValue(1, 0)].rgbRed, 0);
    }
  }
}

TEST(PixelValues, OneBitWorksWithEitherPalettePolarity) {
  for (bool whiteFirst : {false, true}) {
    TDIB d;
    d.New(9, 2, pf1bit, 300, 300);
    if (whiteFirst) std::swap(d.Palette()[0], d.Palette()[1]);
    int32_t black = d.GetBlackValue(), white = d.GetWhiteValue();
    EXPECT_NE(black, white);
    d.SetPixelValue(8, 1, black);
    d.SetPixelValue(7, 1, white);
    EXPECT_EQ(d.GetPixelValue(8, 1), black);
    EXPECT_EQ(d.GetPixelValue(7, 1), white);
  }
}

TEST(PixelValues, StorageOrderWithinRows) {
  TDIB one;
  one.New(10, 1, pf1bit, 300, 300);
  one.SetPixelValue(0, 0, 2);  // any non-zero value sets the bit
  one.SetPixelValue(9, 0, 1);
  EXPECT_EQ(one.ScanLine(0)[0], 0x80);
  EXPECT_EQ(one.ScanLine(0)[1], 0x40);
  TDIB four;
  four.New(3, 1, pf4bit, 300, 300);
  four.SetPixelValue(0, 0, 17);  // low 4 bits only
  four.SetPixelValue(1, 0, 0xA);
  EXPECT_EQ(four.ScanLine(0)[0], 0x1A);
  EXPECT_EQ(four.GetPixelValue(0, 0), 1);
  TDIB rgb;
  rgb.New(2, 1, pf24bit, 300, 300);
  rgb.SetPixelValue(1, 0, 255);  // pure red
  const uint8_t* p = rgb.ScanLine(0) + 3;
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[2], 255);
}

TEST(PixelValues, WhiteAndBlackFollowThePalette) {
  TDIB one;
  one.New(4, 1, pf1bit, 300, 300);
  std::swap(one.Palette()[0], one.Palette()[1]);  // white-first
  EXPECT_EQ(one.GetWhiteValue(), 0);
  EXPECT_EQ(one.GetBlackValue(), 1);
  one.Palette()[0] = RGBQUAD{200, 200, 200, 0};
  one.Palette()[1] = RGBQUAD{50, 50, 50, 0};  // two grays
  EXPECT_EQ(one.GetWhiteValue(), 0);
  EXPECT_EQ(one.GetBlackValue(), 1);

  TDIB four;
  four.New(4, 1, pf4bit, 300, 300);
  for (int i = 0; i < 16; ++i) four.Palette()[i] = RGBQUAD{uint8_t(i * 17), uint8_t(i * 17), uint8_t(i * 17), 0};
  EXPECT_EQ(four.GetWhiteValue(), 15);
  EXPECT_EQ(four.GetBlackValue(), 0);

  TDIB eight;
  eight.New(4, 1, pf8bit, 300, 300);
  eight.Palette()[200] = RGBQUAD{255, 255, 255, 7};  // reserved byte ignored
  EXPECT_EQ(eight.GetWhiteValue(), 200);

  struct Case { TPixelFormat f; int32_t white; };
  for (const Case& c : {Case{pf16bit, 65535}, Case{pf24bit, 16777215}, Case{pf32bit, 16777215}}) {
    TDIB d;
    d.New(1, 1, c.f, 300, 300);
    EXPECT_EQ(d.GetWhiteValue(), c.white);
    EXPECT_EQ(d.GetBlackValue(), 0);
  }
}

TEST(PixelValues, SafeWriteThresholdAndInvert) {
  TDIB d;
  d.New(4, 2, pf8bit, 300, 300);
  EXPECT_FALSE(d.SetPixelValueSafe(-1, 0, 9));
  EXPECT_FALSE(d.SetPixelValueSafe(4, 0, 9));
  EXPECT_FALSE(d.SetPixelValueSafe(0, 2, 9));
  EXPECT_TRUE(d.SetPixelValueSafe(3, 1, 128));
  d.SetPixelValue(2, 1, 127);
  EXPECT_EQ(d.GetPixelThresholded(3, 1, 128, 1, 2), 2);
  EXPECT_EQ(d.GetPixelThresholded(2, 1, 128, 1, 2), 1);
  d.InvertPixelValue(2, 1);
  EXPECT_EQ(d.GetPixelValue(2, 1), 128);

  TDIB rgb;
  rgb.New(1, 1, pf32bit, 300, 300);
  rgb.SetPixelValue(0, 0, 41);
  rgb.InvertPixelValue(0, 0);  // no palette: |0 - 1 - v| = v + 1
  EXPECT_EQ(rgb.GetPixelValue(0, 0), 42);
  rgb.SetPixelValue(0, 0, -1);
  EXPECT_THROW(rgb.InvertPixelValue(0, 0), EIntOverflow);
}

TEST(PixelValues, TwentyFourBitOffsetsAreChecked) {
  TDIB d;
  d.New(1, 1, pf24bit, 300, 300);
  EXPECT_THROW(d.GetPixelValue24Bit(0x40000000, 0), EIntOverflow);
}
