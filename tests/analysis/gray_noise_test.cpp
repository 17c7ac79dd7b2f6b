#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// Rows of an 8-bit image, top first.
std::unique_ptr<TDIB> Rows(const std::vector<std::vector<int>>& rows) {
  return Image(int(rows[0].size()), int(rows.size()), pf8bit, [&](int x, int y) { return rows[size_t(y)][size_t(x)]; });
}

std::vector<std::vector<int>> Values(const TDIB& d) {
  std::vector<std::vector<int>> out(d.Height(), std::vector<int>(d.Width()));
  for (int y = 0; y < int(d.Height()); ++y)
    for (int x = 0; x < int(d.Width()); ++x) out[size_t(y)][size_t(x)] = d.GetPixelValue(x, y);
  return out;
}

constexpr int32_t Rgb(int r, int g, int b) { return r + g * 256 + b * 65536; }

int32_t ColourInteger(int32_t pixelValue) {
  return ((pixelValue & 0xFF) << 16) | (pixelValue & 0xFF00) | ((pixelValue >> 16) & 0xFF);
}
int32_t PixelValue(int32_t colourInteger) { return ColourInteger(colourInteger); }  // the swap is its own inverse

THSL HslOf(int32_t pixelValue) {
  THSL hsl;
  RGBToHSL(ColourInteger(pixelValue), hsl);
  return hsl;
}

void ExpectMessage(const std::function<void()>& f, const char* message) {
  try {
    f();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), message);
  }
}

}  // namespace

// ---- Gray noise ----------------------------------------------------------------------

TEST(RemoveGrayNoise, UniformImageIsWrittenOncePerPixelAndKept) {
  for (auto [w, h] : {std::pair{7, 5}, std::pair{1, 1}, std::pair{1, 9}}) {
    auto d = Image(w, h, pf8bit, [](int, int) { return 123; });
    EXPECT_EQ(d->RemoveGrayNoise(10), w * h);
    EXPECT_EQ(Values(*d), Values(*Image(w, h, pf8bit, [](int, int) { return 123; })));
  }
}

TEST(RemoveGrayNoise, LoneSpotTakesItsDiagonalNeighbour) {
  auto d = Image(6, 5, pf8bit, [](int x, int y) { return x == 3 && y == 2 ? 200 : 100; });
  EXPECT_EQ(d->RemoveGrayNoise(10), 30);
  EXPECT_EQ(d->GetPixelValue(3, 2), 100);
  // In a corner only one diagonal neighbour exists.
  auto corner = Image(4, 4, pf8bit, [](int x, int y) { return x == 0 && y == 0 ? 10 : 100; });
  EXPECT_EQ(corner->RemoveGrayNoise(10), 16);
  EXPECT_EQ(corner->GetPixelValue(0, 0), 100);
}

TEST(RemoveGrayNoise, RegionsAreGrownWithinTheToleranceAndPaintedWithTheTruncatedMean) {
  struct Case {
    const char* Name;
    std::vector<std::vector<int>> In;
    int Tolerance;
    std::vector<std::vector<int>> Out;
  };
  const Case cases[] = {
      // 6 x 100 and 4 x 104: 1016 / 10 = 101.
      {"merge", {{100, 100, 100, 104, 104}, {100, 100, 100, 104, 104}}, 10, {{101, 101, 101, 101, 101}, {101, 101, 101, 101, 101}}},
      // Differences of 20 keep two regions.
      {"apart", {{100, 100, 120, 120}, {100, 100, 120, 120}}, 10, {{100, 100, 120, 120}, {100, 100, 120, 120}}},
      // The tolerance is strict: a difference of 10 does not join at 10, does at 11.
      {"strict", {{100, 100, 110, 110}}, 10, {{100, 100, 110, 110}}},
      {"joins", {{100, 100, 110, 110}}, 11, {{105, 105, 105, 105}}},
      // 93 is within 10 of the seed but 13 from the running mean 106.
      {"mean", {{100, 108, 108, 108, 108, 93}}, 10, {{106, 106, 106, 106, 106, 93}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = Rows(c.In);
    EXPECT_EQ(d->RemoveGrayNoise(c.Tolerance), int(c.In.size() * c.In[0].size()));
    EXPECT_EQ(Values(*d), c.Out);
  }
}

// Column 1 and column 3 are regions of their own; (2, 2) matches none of
// its neighbours. Its diagonal neighbours are searched column by column,
// top first, the first of equal distances winning, on the current values.
TEST(RemoveGrayNoise, LonePixelPicksTheClosestDiagonalInScanOrder) {
  struct Case {
    const char* Name;
    int Column1[5];
    int Centre;
    int Expected;
  };
  const Case cases[] = {
      {"tie: the upper left wins", {70, 70, 70, 70, 70}, 50, 70},
      {"the nearest wins", {70, 70, 70, 70, 70}, 45, 30},
      // Column 1 is painted with its mean 69 before the centre is seeded:
      // 69 is nearer than 30, where the original 72 would not be.
      {"painted values", {68, 72, 68, 72, 68}, 50, 69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto d = Image(5, 5, pf8bit, [&](int x, int y) {
      if (x == 1) return c.Column1[y];
      if (x == 3) return 30;
      if (x == 2 && y == 2) return c.Centre;
      return 100;
    });
    EXPECT_EQ(d->RemoveGrayNoise(5), 25);
    EXPECT_EQ(d->GetPixelValue(2, 2), c.Expected);
  }
}

TEST(RemoveGrayNoise, NegativeToleranceTakesTheOtsuLevelOfNeighbourDifferences) {
  auto pattern = [](int x, int y) { return (x / 3) * 40 + ((x * 7 + y * 3) % 5) * 3 + (y > 6 ? 90 : 0); };
  auto automatic = Image(16, 12, pf8bit, pattern);
  auto explicitLevel = Image(16, 12, pf8bit, pattern);
  THistoValues deltas;
  explicitLevel->CalcDeltaHistoFull(deltas);
  const int32_t level = OtsuThreshold(deltas, 0);
  EXPECT_EQ(automatic->RemoveGrayNoise(-1), 16 * 12);
  explicitLevel->RemoveGrayNoise(level);
  EXPECT_EQ(Values(*automatic), Values(*explicitLevel));
}

TEST(RemoveGrayNoise, OtherFormatsRaiseBeforeAnyChange) {
  for (TPixelFormat f : {pf1bit, pf4bit, pf24bit, pf32bit}) {
    auto d = Image(4, 4, f, [](int x, int) { return x & 1; });
    ExpectMessage([&] { d->RemoveGrayNoise(10); }, "This operation requires 8 bit per pixel bitmap !");
    EXPECT_EQ(Values(*d), Values(*Image(4, 4, f, [](int x, int) { return x & 1; })));
  }
}

// ---- Bleed-through -------------------------------------------------------------------

// Gray page of 200 with pixels at 150, 180, 0 (ink) and 230 (lighter).
TEST(RemoveBleedThrough, GrayPageLiftsTheLightnessBandBelowThePaper) {
  struct Case {
    int Threshold;
    int At150, At180, At0;
  };
  // L0 = (255 - T) / 255 x 200: 200 at T = 0, 168.6 at T = 40, 0 at T = 255.
  const Case cases[] = {{0, 150, 180, 0}, {-5, 150, 180, 0}, {40, 150, 200, 0}, {255, 200, 200, 200}, {1000, 200, 200, 200}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Threshold);
    auto d = Image(20, 10, pf8bit, [](int x, int y) {
      if (y == 0 && x < 5) return 150;
      if (y == 1 && x < 5) return 180;
      if (y == 2 && x < 5) return 0;
      if (y == 3 && x < 5) return 230;
      return 200;
    });
    ASSERT_EQ(d->GetBackGroundColor(), 200);
    d->RemoveBleedThrough(c.Threshold);
    EXPECT_EQ(d->GetPixelValue(0, 0), c.At150);
    EXPECT_EQ(d->GetPixelValue(0, 1), c.At180);
    EXPECT_EQ(d->GetPixelValue(0, 2), c.At0);
    EXPECT_EQ(d->GetPixelValue(0, 3), 230);  // lighter than the paper: never changed
    EXPECT_EQ(d->GetPixelValue(10, 5), 200);
  }
}

// A cream paper: show-through of the paper's hue is lifted to the paper's
// lightness whatever the order of the bytes; ink, other hues and lighter
// pixels stay.
TEST(RemoveBleedThrough, ColouredPaperMatchesItsOwnHue) {
  const int32_t paper = Rgb(250, 240, 200);
  const THSL p = HslOf(paper);
  auto shade = [&](double dl) {
    THSL s = p;
    s.Luminosity += dl;
    return PixelValue(HSLToRGB(s));
  };
  const int32_t show = shade(-0.06), lighter = shade(+0.02), ink = Rgb(20, 20, 60), blue = Rgb(200, 240, 250);
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    SCOPED_TRACE(f);
    auto d = Image(20, 10, f, [&](int x, int y) {
      if (x >= 5) return paper;
      return y == 0 ? show : y == 1 ? lighter : y == 2 ? ink : y == 3 ? blue : paper;
    });
    const THSL bg = HslOf(d->GetBackGroundColor());
    ASSERT_NEAR(bg.Luminosity, p.Luminosity, 1.0 / 255);
    d->RemoveBleedThrough(60);
    const THSL lifted = HslOf(d->GetPixelValue(0, 0));
    EXPECT_NEAR(lifted.Luminosity, bg.Luminosity, 1.0 / 255);
    EXPECT_NEAR(lifted.Hue, HslOf(show).Hue, 0.01);
    EXPECT_NE(d->GetPixelValue(0, 0), show);
    EXPECT_EQ(d->GetPixelValue(0, 1), lighter);
    EXPECT_EQ(d->GetPixelValue(0, 2), ink);
    EXPECT_EQ(d->GetPixelValue(0, 3), blue);  // the paper's colour with red and blue exchanged
  }
}

TEST(RemoveBleedThrough, ThirtyTwoBitLiftedPixelsClearTheFourthByte) {
  const uint32_t alpha = 0x5A000000u;
  auto d = Image(10, 10, pf32bit, [&](int x, int) {
    return int32_t(alpha | uint32_t(x == 0 ? Rgb(150, 150, 150) : x == 9 ? Rgb(230, 230, 230) : Rgb(200, 200, 200)));
  });
  d->RemoveBleedThrough(255);
  EXPECT_EQ(uint32_t(d->GetPixelValue(0, 0)), uint32_t(Rgb(200, 200, 200)));
  // The paper itself lies in the band (at its upper end) and is rewritten too.
  EXPECT_EQ(uint32_t(d->GetPixelValue(5, 5)), uint32_t(Rgb(200, 200, 200)));
  EXPECT_EQ(uint32_t(d->GetPixelValue(9, 5)), alpha | uint32_t(Rgb(230, 230, 230)));
}

TEST(RemoveBleedThrough, PaletteImagesGoThroughTheirEntries) {
  // 4 bits: paper at the white entry, show-through at a light gray entry
  // that is lifted to the nearest entry of the paper's lightness.
  auto d = Image(20, 10, pf4bit, [](int x, int y) { return x < 3 && y < 3 ? 13 : x < 3 && y < 6 ? 0 : 15; });
  d->SetPaletteEntry(15, RGBQUAD{255, 255, 255, 0});
  ASSERT_EQ(d->GetBackGroundColor(), 15);
  d->RemoveBleedThrough(60);  // L0 = 195 / 255: entry 13 (208) is above it, entry 0 (black) is not
  EXPECT_EQ(d->GetPixelValue(0, 0), 15);
  EXPECT_EQ(d->GetPixelValue(0, 4), 0);

  // 1 bit, either palette: black lies far below any band short of the whole range.
  for (bool whiteFirst : {false, true}) {
    auto mono = Image(8, 8, pf1bit, [](int x, int y) { return (x + y) & 1; });
    if (whiteFirst) {
      mono->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
      mono->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
    }
    auto before = Values(*mono);
    mono->RemoveBleedThrough(100);
    EXPECT_EQ(Values(*mono), before);
  }
}

TEST(RemoveBleedThrough, SixteenBitImagesAreLeftAlone) {
  auto d = Image(6, 6, pf16bit, [](int x, int) { return x == 0 ? 0x4210 : 0x6318; });
  auto before = Values(*d);
  d->RemoveBleedThrough(255);
  EXPECT_EQ(Values(*d), before);
}
