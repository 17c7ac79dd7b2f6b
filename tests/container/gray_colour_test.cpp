// Start-up tables, gray/colour/HSL pixel access and the HSL conversions.
#include <gtest/gtest.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// Takes the channels in spoken order and stores them in RGBQUAD order, which begins with blue.
RGBQUAD Rgb(uint8_t r, uint8_t g, uint8_t b, uint8_t reserved = 0) { return RGBQUAD{b, g, r, reserved}; }

std::unique_ptr<TDIB> Image(TPixelFormat pf, int w = 4, int h = 2) {
  auto dib = std::make_unique<TDIB>();
  dib->New(w, h, pf, 300, 300);
  return dib;
}

// A raw 24-bit pixel value carries red in its low byte and blue in its high byte.
void Put24(TDIB& dib, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  dib.SetPixelValue(x, y, int32_t(r | (g << 8) | (b << 16)));
}

// The HSL functions use the opposite order to Put24, with red in the high byte. Mixing the two
// would swap red and blue.
int32_t ColourInt(uint8_t r, uint8_t g, uint8_t b) { return (r << 16) | (g << 8) | b; }

}  // namespace

// ---- Start-up tables ----------------------------------------------------

TEST(StartupTables, WeighedTablesUseExtendedProducts) {
  // The four entries where the 80-bit product is not an exact half.
  EXPECT_EQ(WeighedGrayGreen[50], 29);
  // 95 x 0.30 is 28.5 on paper and would go to the even 28, but the extended product lies just
  // above the half and gives 29. For green 50 x 0.59 = 29.5 it lies just below, giving 29 instead
  // of 30.
  EXPECT_EQ(WeighedGrayRed[95], 29);
  EXPECT_EQ(WeighedGrayRed[175], 53);
  EXPECT_EQ(WeighedGrayRed[195], 59);
  // Exact halves elsewhere go to the even neighbour.
  EXPECT_EQ(WeighedGrayRed[5], 2);
  // 50 x 0.11 = 5.5 goes up to 6, while 150 x 0.59 = 88.5 goes down to 88.
  EXPECT_EQ(WeighedGrayBlue[50], 6);
  EXPECT_EQ(WeighedGrayGreen[150], 88);
  // The parts are rounded before they are added: 76 + 150 + 28. White therefore weighs 254, not
  // 255.
  EXPECT_EQ(WeighedGrayRed[255] + WeighedGrayGreen[255] + WeighedGrayBlue[255], 254);
}

TEST(StartupTables, WeighedTablesMatchRuntimeRounding) {
  // volatile keeps the compiler from folding the products, so the tables are compared with real
  // long double arithmetic.
  volatile long double wr = 0.30L, wg = 0.59L, wb = 0.11L;  // computed at run time
  int naiveDifferences = 0;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(WeighedGrayRed[size_t(i)], Round(i * wr)) << i;
    EXPECT_EQ(WeighedGrayGreen[size_t(i)], Round(i * wg)) << i;
    EXPECT_EQ(WeighedGrayBlue[size_t(i)], Round(i * wb)) << i;
    // Exact decimal products: i x 30 / 100 etc., halves to even.
    for (auto [table, pct] : {std::pair{&WeighedGrayRed, 30}, {&WeighedGrayGreen, 59}, {&WeighedGrayBlue, 11}}) {
      // Integer hundredths carry no binary error. For red 95, num is 2850, q is 28 and rem is 50;
      // q is even, so naive stays 28 where the table holds 29.
      int num = i * pct, q = num / 100, rem = num % 100;
      int naive = rem > 50 || (rem == 50 && (q & 1)) ? q + 1 : q;
      naiveDifferences += (*table)[size_t(i)] != naive;
    }
  }
  // Exactly the four entries named in the test above may differ. Another count means that the
  // precision or the rounding of the tables has changed.
  EXPECT_EQ(naiveDifferences, 4);
}

TEST(StartupTables, IntSqrtTableIsCompleteToTheLastEntry) {
  ASSERT_EQ(IntSqrtTable.size(), 16642u);
  for (int32_t j = 0; j < IntSqrtTableSize; ++j) {
    int32_t k = IntSqrtTable[size_t(j)];
    // Each entry is the root rounded down: k squared does not exceed j, but the next square does.
    ASSERT_TRUE(k * k <= j && (k + 1) * (k + 1) > j) << j;
  }
  // 129 x 129 = 16641, so the last index is the first to reach 129 and a table filled one short
  // would show up here.
  EXPECT_EQ(IntSqrtTable[16640], 128);
  EXPECT_EQ(IntSqrtTable[16641], 129);
}

// ---- Gray ---------------------------------------------------------------

TEST(GrayColour, GrayOf24BitPixelByMode) {
  struct Case {
    uint8_t r, g, b;
    TGrayConversionMode mode;
    uint8_t gray;
  };
  // Average rounds to nearest, so a sum of 1 gives 0 and a sum of 2 gives 1. Luminance is half of
  // the largest plus the smallest channel, (200 + 10) / 2 = 105; the saturated mode leaves out the
  // halving, 30 + 10 = 40.
  const Case cases[] = {
      {255, 255, 255, gcWeighed, 254}, {255, 0, 0, gcWeighed, 76},        {0, 255, 0, gcWeighed, 150},
      {0, 0, 255, gcWeighed, 28},      {1, 0, 0, gcAverage, 0},           {2, 0, 0, gcAverage, 1},
      {10, 200, 31, gcMax, 200},       {10, 200, 31, gcMin, 10},          {10, 200, 31, gcLuminance, 105},
      {255, 0, 0, gcLuminanceSaturated, 255}, {10, 20, 30, gcLuminanceSaturated, 40},
      {10, 200, 31, gcRedComponent, 10}, {10, 200, 31, gcGreenComponent, 200}, {10, 200, 31, gcBlueComponent, 31},
  };
  auto dib = Image(pf24bit);
  for (const Case& c : cases) {
    Put24(*dib, 1, 1, c.r, c.g, c.b);
    EXPECT_EQ(dib->GetPixelGray(1, 1, c.mode), c.gray) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(GrayColour, PaletteImageAnswersTheRedOfItsEntry) {
  auto dib = Image(pf8bit);
  // The value is a palette index. A new 8-bit palette holds gray i at entry i, which is why 77
  // comes back until that entry is changed.
  dib->SetPixelValue(2, 0, 77);
  EXPECT_EQ(dib->GetPixelGray(2, 0, gcWeighed), 77);
  EXPECT_EQ(dib->GetPixelGray(2, 0, gcBlueComponent), 77);
  dib->SetPaletteEntry(77, Rgb(10, 200, 30));
  EXPECT_EQ(dib->GetPixelGray(2, 0, gcWeighed), 10);  // the mode is ignored
}

TEST(GrayColour, FormatsWithoutPaletteReadTheirOwnColour) {
  auto d16 = Image(pf16bit);
  d16->SetPixelValue(0, 0, 32767);  // 5-5-5 white
  EXPECT_EQ(d16->GetPixelGray(0, 0, gcAverage), 255);
  // Red takes bits 10 to 14 of the 5-5-5 value. Its full 31 must widen to 255, not to 31 x 8 =
  // 248.
  d16->SetPixelValue(1, 0, 31 << 10);  // pure red
  RGBQUAD c = d16->GetPixelRGB(1, 0);
  EXPECT_EQ(c.rgbRed, 255);
  EXPECT_EQ(c.rgbGreen, 0);
  EXPECT_EQ(c.rgbBlue, 0);
  EXPECT_EQ(d16->GetPixelGray(1, 0, gcWeighed), 76);

  auto d32 = Image(pf32bit);
  // The low byte is red (0xC8), then green (0x14) and blue (0x1E). The top byte 0x7F must not
  // affect the result.
  d32->SetPixelValue(0, 0, int32_t(0x7F1E14C8u));  // red 200, green 20, blue 30
  EXPECT_EQ(d32->GetPixelGray(0, 0, gcRedComponent), 200);
  EXPECT_EQ(d32->GetPixelGray(0, 0, gcBlueComponent), 30);
}

TEST(GrayColour, SetPixelGrayPicksNearestRedLowerIndexOnTies) {
  auto d4 = Image(pf4bit);  // ramp 0, 16 .. 240
  // The distances are 4 to entry 6 (96) and 12 to entry 7 (112).
  d4->SetPixelGray(0, 0, 100);
  EXPECT_EQ(d4->GetPixelValue(0, 0), 6);  // 96, not 112
  d4->SetPixelGray(1, 0, 104);            // 96 and 112 are equally near
  EXPECT_EQ(d4->GetPixelValue(1, 0), 6);
  // Nothing matches exactly, and the last entry, 240, is the nearest.
  d4->SetPixelGray(2, 0, 255);
  EXPECT_EQ(d4->GetPixelValue(2, 0), 15);

  auto d8 = Image(pf8bit);
  d8->SetPaletteEntry(200, Rgb(9, 0, 0));  // an exact match before entry 9 ends the search
  // Entries 9 and 200 now both have red 9, and the lower index has to win.
  d8->SetPixelGray(0, 0, 9);
  EXPECT_EQ(d8->GetPixelValue(0, 0), 9);
}

TEST(GrayColour, SetPixelGrayOnColourFormats) {
  auto d24 = Image(pf24bit);
  d24->SetPixelGray(0, 0, 100);
  EXPECT_EQ(d24->GetPixelValue(0, 0), 100 | (100 << 8) | (100 << 16));
  auto d16 = Image(pf16bit);
  d16->SetPixelGray(0, 0, 255);
  EXPECT_EQ(d16->GetPixelValue(0, 0), 32767);
  // Five bits cannot hold 100, so the gray loses its low bits and does not read back unchanged.
  d16->SetPixelGray(1, 0, 100);
  EXPECT_EQ(d16->GetPixelGray(1, 0, gcAverage), 99);  // 12 in 5 bits, widened
  auto d32 = Image(pf32bit);
  d32->SetPixelGray(0, 0, 50);
  EXPECT_EQ(d32->GetPixelValue(0, 0), 50 | (50 << 8) | (50 << 16));
}

// ---- RGB ----------------------------------------------------------------

TEST(GrayColour, RgbRoundTripsPerFormat) {
  auto d24 = Image(pf24bit);
  // The reserved byte 9 has no place in three bytes per pixel and reads back as 0. The 32-bit
  // format below does keep its 200.
  d24->SetPixelRGB(3, 1, Rgb(64, 128, 255, 9));
  EXPECT_EQ(d24->GetPixelValue(3, 1), 64 + 128 * 256 + 255 * 65536);
  RGBQUAD c = d24->GetPixelRGB(3, 1);
  EXPECT_EQ(c.rgbRed, 64);
  EXPECT_EQ(c.rgbGreen, 128);
  EXPECT_EQ(c.rgbBlue, 255);
  EXPECT_EQ(c.rgbReserved, 0);

  auto d32 = Image(pf32bit);
  d32->SetPixelRGB(0, 0, Rgb(1, 2, 3, 200));
  c = d32->GetPixelRGB(0, 0);
  EXPECT_EQ(c.rgbRed, 1);
  EXPECT_EQ(c.rgbGreen, 2);
  EXPECT_EQ(c.rgbBlue, 3);
  EXPECT_EQ(c.rgbReserved, 200);

  auto d16 = Image(pf16bit);
  d16->SetPixelValue(0, 0, 1234);
  d16->SetPixelRGB(0, 0, Rgb(255, 255, 255));  // 15 and 16 bits store no colour
  EXPECT_EQ(d16->GetPixelValue(0, 0), 1234);
}

TEST(GrayColour, SetPixelRgbNearestPaletteEntry) {
  auto d1 = Image(pf1bit);
  // The pixel starts at 1, so the 0 expected below can only come from the write.
  d1->SetPixelValue(0, 0, 1);
  // Pure red differs from black in one channel by 255, but from white in two.
  d1->SetPixelRGB(0, 0, Rgb(255, 0, 0));  // black is nearer than white
  EXPECT_EQ(d1->GetPixelValue(0, 0), 0);
  d1->SetPixelRGB(0, 0, Rgb(200, 200, 200));
  EXPECT_EQ(d1->GetPixelValue(0, 0), 1);

  auto d8 = Image(pf8bit);
  // Entry 12 is off by 2, 0 and 2. Its neighbours 11 and 13 are off by 1, 1 and 3 in some order,
  // which is further in total.
  d8->SetPixelRGB(1, 1, Rgb(10, 12, 14));
  EXPECT_EQ(d8->GetPixelValue(1, 1), 12);
  RGBQUAD c = d8->GetPixelRGB(1, 1);
  EXPECT_EQ(c.rgbRed, 12);
}

// ---- HSL ----------------------------------------------------------------

TEST(HSL, RgbToHsl) {
  THSL h;
  RGBToHSL(ColourInt(255, 0, 0), h);
  EXPECT_DOUBLE_EQ(h.Hue, 0);
  EXPECT_DOUBLE_EQ(h.Saturation, 1);
  EXPECT_DOUBLE_EQ(h.Luminosity, 0.5);
  RGBToHSL(ColourInt(0, 0, 255), h);
  EXPECT_DOUBLE_EQ(h.Hue, 2.0 / 3);
  // The hue is (0 - 10) / 255 / 6, slightly below 0, and 1 is added to bring it back into the
  // range 0 to 1.
  RGBToHSL(ColourInt(255, 0, 10), h);  // negative red-sector hue wraps
  EXPECT_NEAR(h.Hue, 1 - 10.0 / 255 / 6, 1e-12);
  // Equal channels have no spread to divide by, so hue and saturation are set to 0.
  RGBToHSL(ColourInt(128, 128, 128), h);
  EXPECT_EQ(h.Hue, 0);
  EXPECT_EQ(h.Saturation, 0);
}

TEST(HSL, HslToRgb) {
  EXPECT_EQ(HSLToRGB(THSL{0, 1, 0.5}), 16711680);
  // With saturation 0 the hue of 0.3 has no effect.
  EXPECT_EQ(HSLToRGB(THSL{0.3, 0, 1}), 16777215);
  // 65793 is 0x010101, which puts 128 into all three channels.
  EXPECT_EQ(HSLToRGB(THSL{0, 0, 0.5}), 128 * 65793);  // 127.5 to the even 128
  EXPECT_EQ(HSLToRGB(THSL{2.0 / 3, 1, 0.5}), 255);
  // A round trip through HSL keeps every colour of a coarse grid.
  for (int r = 0; r < 256; r += 17)
    for (int g = 0; g < 256; g += 51)
      for (int b = 0; b < 256; b += 85) {
        // The steps 17, 51 and 85 all divide 255, so each channel reaches both 0 and 255. That
        // gives 16 x 6 x 4 = 384 colours, grays included.
        THSL h;
        RGBToHSL(ColourInt(uint8_t(r), uint8_t(g), uint8_t(b)), h);
        ASSERT_EQ(HSLToRGB(h), ColourInt(uint8_t(r), uint8_t(g), uint8_t(b))) << r << "," << g << "," << b;
      }
}

TEST(HSL, PixelHslAndSetPixelHsl) {
  auto d24 = Image(pf24bit);
  Put24(*d24, 0, 0, 0, 0, 255);
  THSL h = d24->GetPixelHSL(0, 0);
  EXPECT_DOUBLE_EQ(h.Hue, 2.0 / 3);
  d24->SetPixelHSL(1, 0, THSL{0, 1, 0.5});
  EXPECT_EQ(d24->GetPixelValue(1, 0), 255);  // pure red, red in the low byte of the value

  auto d32 = Image(pf32bit);
  // Sets all 32 bits first, so the result shows that SetPixelHSL clears the fourth byte and does
  // not merely leave it alone.
  d32->SetPixelValue(0, 0, -1);
  d32->SetPixelHSL(0, 0, THSL{1.0 / 3, 1, 0.5});
  EXPECT_EQ(uint32_t(d32->GetPixelValue(0, 0)), 0x0000FF00u);  // green, fourth byte 0
}

TEST(HSL, PixelHslByte) {
  struct Case {
    uint8_t r, g, b;
    uint8_t hue, sat, lum;
  };
  // Hue fits a circle of 256 steps: blue is 2/3 x 256 = 170.7, so 171, and the slightly negative
  // hue of 255, 0, 10 wraps to 254. Saturation and luminosity end at 255: for 100, 50, 50 they are
  // 50 / 150 x 255 = 85 and (100 + 50) / 2 = 75. A luminosity of 227.5 becomes 228.
  const Case cases[] = {
      {0, 255, 0, 85, 255, 128},  {0, 0, 255, 171, 255, 128}, {255, 0, 10, 254, 255, 128},
      {255, 0, 0, 0, 255, 128},   {128, 128, 128, 0, 0, 128}, {255, 255, 255, 0, 0, 255},
      {100, 50, 50, 0, 85, 75},   {255, 200, 200, 0, 255, 228},
  };
  auto d24 = Image(pf24bit);
  for (const Case& c : cases) {
    Put24(*d24, 0, 0, c.r, c.g, c.b);
    THSLByte h = d24->GetPixelHSLByte(0, 0);
    EXPECT_EQ(h.Hue, c.hue) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(h.Saturation, c.sat) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(h.Luminosity, c.lum) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}
