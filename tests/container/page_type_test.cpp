// Page classification.
#include <gtest/gtest.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

constexpr int32_t kWhite = 0xFFFFFF;

// A 100 x 100 24-bit page: `rest` everywhere, `value` on the first `count` pixels.
std::unique_ptr<TDIB> Page(int32_t rest, int32_t value, int count, TPixelFormat pf = pf24bit) {
  auto dib = std::make_unique<TDIB>();
  dib->New(100, 100, pf, 200, 200);
  for (int i = 0; i < 100 * 100; ++i) dib->SetPixelValue(i % 100, i / 100, i < count ? value : rest);
  return dib;
}

int32_t Rgb(uint8_t r, uint8_t g, uint8_t b) { return r | (g << 8) | (b << 16); }

}  // namespace

TEST(PageType, TwentyFourBitPages) {
  struct Case {
    const char* name;
    int32_t rest, value;
    int count;
    TPageType expected;
  };
  const Case cases[] = {
      {"all white", kWhite, kWhite, 0, ptEmpty},
      {"1 % black", kWhite, 0, 100, ptMonochrome},
      {"60/40 white/gray", kWhite, Rgb(128, 128, 128), 4000, ptGrayscale},
      {"red stamp", kWhite, Rgb(255, 0, 0), 100, ptColor},
      {"tinted paper joins white", Rgb(255, 255, 255), Rgb(239, 239, 239), 5000, ptEmpty},
      {"specks below 0.12 %", kWhite, 0, 12, ptEmpty},
      {"near gray not far enough", kWhite, Rgb(160, 160, 160), 1000, ptEmpty},
  };
  for (const Case& c : cases) EXPECT_EQ(Page(c.rest, c.value, c.count)->GetPageType(0.05, 0), c.expected) << c.name;
}

TEST(PageType, FormatShortcutsAndPaletteColours) {
  EXPECT_EQ(Page(1, 1, 0, pf1bit)->GetPageType(0.05, 0), ptMonochrome);
  EXPECT_EQ(Page(255, 255, 0, pf8bit)->GetPageType(0.05, 0), ptGrayscale);  // gray palette, all white
  auto coloured = Page(255, 7, 100, pf8bit);
  coloured->SetPaletteEntry(7, RGBQUAD{0, 0, 255, 0});
  EXPECT_EQ(coloured->GetPageType(0.05, 0), ptColor);
  // The red share of 1000 does not exceed 1 % of the page.
  EXPECT_EQ(coloured->GetPageType(0.05, 1.0), ptMonochrome);
}

TEST(PageType, ColourFormatsWithoutPalette) {
  EXPECT_EQ(Page(kWhite, 0, 100, pf32bit)->GetPageType(0.05, 0), ptMonochrome);
  EXPECT_EQ(Page(32767, 0, 100, pf16bit)->GetPageType(0.05, 0), ptMonochrome);
  EXPECT_EQ(Page(32767, 31 << 10, 100, pf16bit)->GetPageType(0.05, 0), ptColor);
}

TEST(PageType, EmptyImageRaisesOverflow) {
  TDIB dib;
  dib.New(0, 5, pf24bit, 200, 200);
  EXPECT_THROW(dib.GetPageType(0.05, 0), EIntOverflow);
}
