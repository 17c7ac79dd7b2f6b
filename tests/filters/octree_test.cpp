#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ImageFixtures.h"
#include "filters/OctreeQuantizer.h"

using namespace newvcl32;
using fixtures::Blank;
using fixtures::Block;
using fixtures::ExpectMessage;
using fixtures::Image;
using fixtures::Rgb;

namespace {

const char* const kNeeds24Bit = "This operation requires 24 bit per pixel bitmap !";
const char* const kColorCount = "Invalid number of colors !";

struct Colour {
  int r, g, b;
  bool operator==(const Colour&) const = default;
};

Colour Entry(const TDIB& d, int i) {
  RGBQUAD e = d.PaletteEntry(i);
  return {e.rgbRed, e.rgbGreen, e.rgbBlue};
}

Colour ColourAt(const TDIB& d, int x, int y) {
  RGBQUAD c = d.GetPixelRGB(x, y);
  return {c.rgbRed, c.rgbGreen, c.rgbBlue};
}

std::unique_ptr<TDIB> FromColours(const std::vector<std::vector<Colour>>& rows) {
  return Image(int32_t(rows[0].size()), int32_t(rows.size()), pf24bit, [&](int32_t x, int32_t y) {
    const Colour& c = rows[size_t(y)][size_t(x)];
    return Rgb(uint32_t(c.r), uint32_t(c.g), uint32_t(c.b));
  });
}

}  // namespace

// ---- TrueColorToPalette256 ----------------------------------------------------

TEST(TrueColorToPalette256, FewColoursAreKeptExactly) {
  // Five colours in five different 15-bit bins, Colors 8.
  const Colour red{255, 0, 0}, navy{0, 0, 128}, gray{100, 100, 100}, white{255, 255, 255}, olive{128, 128, 0};
  auto d = FromColours({{red, navy, gray, white}, {white, white, olive, red}, {gray, navy, navy, olive}});
  const std::vector<std::vector<Colour>> before = {
      {red, navy, gray, white}, {white, white, olive, red}, {gray, navy, navy, olive}};
  d->SetXResolution(200);
  d->SetYResolution(240);
  d->TrueColorToPalette256(8);

  ASSERT_EQ(d->PixelFormat(), pf8bit);
  EXPECT_EQ(d->BitCount(), 8);
  EXPECT_EQ(d->Colors(), 256);
  EXPECT_EQ(d->XResolution(), 200);
  EXPECT_EQ(d->YResolution(), 240);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ColourAt(*d, x, y), before[size_t(y)][size_t(x)]) << x << "," << y;
  std::set<int> indices;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) indices.insert(d->GetPixelValue(x, y));
  EXPECT_EQ(indices.size(), 5u);
}

TEST(TrueColorToPalette256, RedAndBlueInOneColourAverage) {
  auto d = FromColours({{{255, 0, 0}, {0, 0, 255}}});
  d->TrueColorToPalette256(1);
  EXPECT_EQ(Entry(*d, 0), (Colour{127, 0, 127}));
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
  EXPECT_EQ(d->GetPixelValue(1, 0), 0);
}

TEST(TrueColorToPalette256, HeaderCountsAndUnusedEntries) {
  // Three colours with room for eight: entries 3 .. 255 are black.
  auto d = FromColours({{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}});
  d->TrueColorToPalette256(8);
  const BITMAPINFOHEADER& h = *d->Header();
  EXPECT_EQ(h.biBitCount, 8);
  EXPECT_EQ(h.biClrUsed, 256u);
  EXPECT_EQ(h.biClrImportant, 8u);
  EXPECT_EQ(h.biSizeImage, 2u * 4u);  // rows of 3 bytes padded to 4
  EXPECT_EQ(d->BytesPerLine(), 4u);
  EXPECT_EQ(d->MemorySize(), 40u + 1024u + 8u);
  // Depth first: blue is child 1 of the root, green child 2, red child 4.
  EXPECT_EQ(Entry(*d, 0), (Colour{0, 0, 255}));
  EXPECT_EQ(Entry(*d, 1), (Colour{0, 255, 0}));
  EXPECT_EQ(Entry(*d, 2), (Colour{255, 0, 0}));
  for (int i = 3; i < 256; ++i) EXPECT_EQ(Entry(*d, i), (Colour{0, 0, 0})) << i;
  EXPECT_EQ(d->GetPixelValue(0, 0), 2);
  EXPECT_EQ(d->GetPixelValue(1, 0), 1);
  EXPECT_EQ(d->GetPixelValue(2, 0), 0);
}

TEST(TrueColorToPalette256, ColoursOfOneBinShareTheEntryOfTheFirstLookedUp) {
  // (8, 8, 8) and (15, 15, 15) are both palette colours, but their bin
  // answers the first of them in the palette.
  auto d = FromColours({{{15, 15, 15}, {8, 8, 8}}});
  d->TrueColorToPalette256(256);
  EXPECT_EQ(Entry(*d, 0), (Colour{8, 8, 8}));
  EXPECT_EQ(Entry(*d, 1), (Colour{15, 15, 15}));
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
  EXPECT_EQ(d->GetPixelValue(1, 0), 0);
}

TEST(TrueColorToPalette256, PixelsAreLookedUpColumnByColumn) {
  // Two colours: the black column with P and Q folds into (3, 3, 3), the
  // light one stays (250, 250, 250). P (120) is nearer the dark entry, Q
  // (127) the light one, and both fall in one bin. Q, at the foot of the
  // first column, is looked up before P at the top of the second, so both
  // take the light entry (row by row both would take the dark one).
  const int h = 64;
  auto d = Image(2, h, pf24bit, [&](int32_t x, int32_t y) -> uint32_t {
    if (x == 0) return y == h - 1 ? Rgb(127, 127, 127) : 0;
    return y == 0 ? Rgb(120, 120, 120) : Rgb(250, 250, 250);
  });
  d->TrueColorToPalette256(2);
  ASSERT_EQ(Entry(*d, 0), (Colour{3, 3, 3}));
  ASSERT_EQ(Entry(*d, 1), (Colour{250, 250, 250}));
  EXPECT_EQ(d->GetPixelValue(0, h - 1), 1);
  EXPECT_EQ(d->GetPixelValue(1, 0), 1);
  EXPECT_EQ(d->GetPixelValue(0, 0), 0);
  EXPECT_EQ(d->GetPixelValue(1, 1), 1);
}

TEST(TrueColorToPalette256, ManyColoursReduceToTheRequestedCount) {
  auto d = Image(97, 61, pf24bit, [](int32_t x, int32_t y) {
    return Rgb(uint32_t(x * 2 + y) & 255, uint32_t(x * y) & 255, uint32_t(255 - y * 3));
  });
  auto original = d->Duplicate();
  d->TrueColorToPalette256(16);
  EXPECT_EQ(d->Header()->biClrImportant, 16u);
  // At most 16 leaves: the entries past them are black, and a pixel whose
  // entry lies past them has black as its colour.
  for (int i = 16; i < 256; ++i) EXPECT_EQ(Entry(*d, i), (Colour{0, 0, 0}));
  std::set<int> used;
  for (int y = 0; y < 61; ++y)
    for (int x = 0; x < 97; ++x) used.insert(d->GetPixelValue(x, y));
  EXPECT_LE(used.size(), 17u);
  // Each pixel's entry is near its colour: a 16-colour palette of this
  // gradient leaves no channel more than 128 levels away.
  for (int y = 0; y < 61; y += 5)
    for (int x = 0; x < 97; x += 7) {
      Colour a = ColourAt(*original, x, y), b = ColourAt(*d, x, y);
      EXPECT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 3 * 128) << x << "," << y;
    }
}

TEST(TrueColorToPalette256, RefusesOtherFormatsAndColourCountsUnchanged) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit, pf32bit}) {
    auto d = Image(5, 3, pf, 1);
    auto before = Block(*d);
    ExpectMessage([&] { d->TrueColorToPalette256(16); }, kNeeds24Bit);
    EXPECT_EQ(Block(*d), before);
  }
  for (int colors : {0, -1, 257}) {
    auto d = Image(5, 3, pf24bit, Rgb(1, 2, 3));
    auto before = Block(*d);
    ExpectMessage([&] { d->TrueColorToPalette256(colors); }, kColorCount);
    EXPECT_EQ(Block(*d), before);
  }
}

TEST(TrueColorToPalette256, AnImageWithoutPixelsRaisesIntegerOverflow) {
  for (auto size : {std::pair{0, 4}, std::pair{4, 0}}) {
    auto d = Blank(size.first, size.second, pf24bit);
    EXPECT_THROW(d->TrueColorToPalette256(16), EIntOverflow);
    EXPECT_EQ(d->PixelFormat(), pf24bit);
  }
}

TEST(TrueColorToPalette256, AFailedBlockResizeRaisesAndKeepsTheImage) {
  auto d = FromColours({{{255, 0, 0}, {0, 0, 255}}, {{1, 2, 3}, {4, 5, 6}}});
  auto before = Block(*d);
  GlobalMemoryTesting::FailAfter(0);
  EXPECT_THROW(d->TrueColorToPalette256(16), EOSError);
  GlobalMemoryTesting::FailAfter(-1);
  EXPECT_EQ(d->PixelFormat(), pf24bit);
  EXPECT_EQ(Block(*d), before);
}

// ---- The quantiser and the look-up --------------------------------------------

TEST(ColorQuantizer, ColorBitsAboveEightFailTheAssertion) {
  ExpectMessage([] { TColorQuantizer q(16, 9); }, "ColorBits must be 8 or less");
  EXPECT_THROW(TColorQuantizer(16, -1), Exception);
  EXPECT_NO_THROW(TColorQuantizer(16, 8));
}

TEST(ColorQuantizer, PaletteImagesAddTheirEntriesOnce) {
  auto gray = Blank(1, 1, pf8bit);  // the 256-level ramp
  TColorQuantizer q(256, 8);
  EXPECT_TRUE(q.ProcessImage(*gray));
  EXPECT_EQ(q.LeafCount(), 256);
  TRGBQuadArray table{};
  q.GetColorTable(table);
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(table[size_t(i)].rgbRed, i);
    EXPECT_EQ(table[size_t(i)].rgbBlue, i);
  }
}

TEST(ColorQuantizer, ShallowTreesAverageWholeOctants) {
  // ColorBits 1: the leaves are the eight octants of the cube.
  auto d = FromColours({{{10, 20, 30}, {30, 40, 50}, {200, 10, 10}, {240, 250, 250}}});
  TColorQuantizer q(8, 1);
  q.ProcessImage(*d);
  EXPECT_EQ(q.LeafCount(), 3);
  TRGBQuadArray table{};
  q.GetColorTable(table);
  EXPECT_EQ(table[0].rgbRed, 20);
  EXPECT_EQ(table[0].rgbGreen, 30);
  EXPECT_EQ(table[0].rgbBlue, 40);
  EXPECT_EQ(table[1].rgbRed, 200);
  EXPECT_EQ(table[2].rgbRed, 240);
  EXPECT_EQ(table[2].rgbGreen, 250);
}

TEST(FastColorLookup, TheFirstColourOfABinDecidesForTheBin) {
  TRGBQuadArray palette{};
  palette[0] = RGBQUAD{0, 0, 0, 0};
  for (size_t i = 1; i < 256; ++i) palette[i] = RGBQUAD{20, 20, 20, 0};
  {
    TFastColorLookup lookup(palette);
    EXPECT_EQ(lookup.LookupIndex(8, 8, 8), 0);     // 192 against 432
    EXPECT_EQ(lookup.LookupIndex(15, 15, 15), 0);  // nearer entry 1, but the bin answers
  }
  {
    TFastColorLookup lookup(palette);
    EXPECT_EQ(lookup.LookupIndex(15, 15, 15), 1);  // the lowest index of the ties
    EXPECT_EQ(lookup.LookupIndex(8, 8, 8), 1);
    uint8_t r = 0, g = 0, b = 0;
    EXPECT_EQ(lookup.LookupColor(9, 10, 11, r, g, b), 1);
    EXPECT_EQ(r, 20);
    EXPECT_EQ(g, 20);
    EXPECT_EQ(b, 20);
  }
}

TEST(FastColorLookup, BinsHoldingAnEntryAnswerItsFirstEntry) {
  TRGBQuadArray palette{};
  palette[3] = RGBQUAD{100, 50, 200, 0};  // blue 100, green 50, red 200
  palette[7] = RGBQUAD{103, 53, 203, 0};  // the same bin
  TFastColorLookup lookup(palette);
  EXPECT_EQ(lookup.LookupIndex(203, 53, 103), 3);
  EXPECT_EQ(TFastColorLookup::BinOf(200, 50, 100), ((100 & 248) << 7) | ((50 & 248) << 2) | (200 >> 3));
  EXPECT_EQ(lookup.LookupIndex(0, 0, 0), 0);  // entries 0.. are black
}

// ---- CountUniqueColors --------------------------------------------------------

TEST(CountUniqueColors, EveryTrueColourOnce) {
  auto d = Blank(4096, 4096, pf24bit);
  for (int32_t y = 0; y < 4096; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int32_t x = 0; x < 4096; ++x) {
      const uint32_t c = uint32_t(y) * 4096 + uint32_t(x);
      row[3 * x] = uint8_t(c);
      row[3 * x + 1] = uint8_t(c >> 8);
      row[3 * x + 2] = uint8_t(c >> 16);
    }
  }
  EXPECT_EQ(d->CountUniqueColors(), 16777216);
}

TEST(CountUniqueColors, RepeatedColoursCountOnce) {
  auto d = FromColours({{{1, 2, 3}, {3, 2, 1}, {1, 2, 3}}, {{0, 0, 0}, {1, 2, 3}, {1, 2, 4}}});
  EXPECT_EQ(d->CountUniqueColors(), 4);
}

TEST(CountUniqueColors, OtherFormatsCountGrayLevels) {
  auto gray = fixtures::Gray(6, 2, [](int32_t x, int32_t) { return x < 3 ? 0 : 255; });
  EXPECT_EQ(gray->CountUniqueColors(), 2);
  auto levels = fixtures::Gray(16, 16, [](int32_t x, int32_t y) { return x + 16 * y; });
  EXPECT_EQ(levels->CountUniqueColors(), 256);
  auto mono = Image(8, 1, pf1bit, [](int32_t x, int32_t) { return x & 1; });
  EXPECT_EQ(mono->CountUniqueColors(), 2);
  ExpectMessage([] { Image(2, 2, pf32bit, 5)->CountUniqueColors(); },
                "This operation doesn't support 32 bit per pixel bitmap !");
}
