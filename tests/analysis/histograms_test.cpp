// Gray histograms: pixel and palette paths, areas, HSL histograms.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"
#include "TestSupport.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

int64_t Total(const THistoValues& h) { return std::accumulate(h.begin(), h.end(), int64_t(0)); }

TEST(Histograms, EightBitRampCountsBytesOtherPalettesTheirBlueBytes) {
  auto d = Image(7, 5, pf8bit, [](int x, int y) { return (x * 37 + y) % 256; });
  THistoValues h = d->CalcHisto(0, 0, 0, 0, gcWeighed);
  EXPECT_EQ(Total(h), 35);
  EXPECT_EQ(h[0], 1);    // (0, 0)
  EXPECT_EQ(h[37], 1);   // (1, 0)
  EXPECT_EQ(h[226], 1);  // (6, 4)

  d->Palette()[37] = RGBQUAD{250, 1, 2, 0};  // no longer a gray ramp
  h = d->CalcHisto(0, 0, 0, 0, gcWeighed);
  EXPECT_EQ(h[37], 0);
  EXPECT_EQ(h[250], 1);  // the blue byte of entry 37
  EXPECT_EQ(Total(h), 35);
}

TEST(Histograms, FormatsWithoutAPaletteOrGrayCountNothing) {
  for (TPixelFormat f : {pf15bit, pf16bit, pf32bit}) {
    auto d = Image(4, 4, f, [](int, int) { return 3; });
    EXPECT_EQ(Total(d->CalcHisto(0, 0, 0, 0, gcWeighed)), 0) << f;
    EXPECT_EQ(Total(d->CalcHistoOnPixels(Rect(0, 0, 0, 0), gcWeighed)), 0) << f;
  }
  auto d = Image(4, 4, pf24bit, [](int, int) { return 3; });
  EXPECT_EQ(Total(d->CalcHistoOnPalette(Rect(0, 0, 0, 0))), 0);
}

TEST(Histograms, OneBitPathsPutWhiteInDifferentBins) {
  // Entry 0 white, entry 1 black; bit 1 (black) on the diagonal.
  auto d = Image(6, 6, pf1bit, [](int x, int y) { return x == y ? 1 : 0; });
  std::swap(d->Palette()[0], d->Palette()[1]);
  THistoValues pal = d->CalcHisto(0, 0, 0, 0, gcWeighed);
  EXPECT_EQ(pal[255], 30);  // white by its palette colour
  EXPECT_EQ(pal[0], 6);
  THistoValues pix = d->CalcHistoOnPixels(Rect(0, 0, 0, 0), gcWeighed);
  EXPECT_EQ(pix[0], 30);  // white by its bit
  EXPECT_EQ(pix[1], 6);
}

TEST(Histograms, TwentyFourBitGrayByMode) {
  struct Case {
    TGrayConversionMode mode;
    uint32_t colour;
    size_t bin;
  } cases[] = {
      {gcLuminanceSaturated, Rgb(200, 50, 50), 255}, {gcLuminance, Rgb(200, 50, 50), 125},
      {gcMax, Rgb(200, 50, 50), 200},                {gcMin, Rgb(200, 50, 50), 50},
      {gcWeighed, Rgb(255, 255, 255), 254},          {gcWeighed, Rgb(255, 0, 0), 76},
      {gcAverage, Rgb(2, 0, 0), 1},                  {gcGreenComponent, Rgb(1, 2, 3), 2},
  };
  for (const auto& c : cases) {
    auto d = Image(3, 2, pf24bit, [&](int, int) { return c.colour; });
    THistoValues h = d->CalcHisto(0, 0, 0, 0, c.mode);
    EXPECT_EQ(h[c.bin], 6) << int(c.mode) << " " << c.colour;
  }
}

TEST(Histograms, AreasWholeImageClippedAndEmpty) {
  auto d = Image(10, 8, pf8bit, [](int x, int y) { return x + 10 * y; });
  const THistoValues whole = d->CalcHisto(0, 0, 0, 0, gcWeighed);
  EXPECT_EQ(Total(whole), 80);
  EXPECT_EQ(d->CalcHisto(4, 3, 4, 3, gcWeighed), whole);  // Left = Right, Top = Bottom
  EXPECT_EQ(d->CalcHisto(-5, -5, 1000, 1000, gcWeighed), whole);  // clipped
  THistoValues part = d->CalcHisto(2, 1, 4, 2, gcWeighed);
  EXPECT_EQ(Total(part), 6);
  EXPECT_EQ(part[12], 1);
  EXPECT_EQ(part[24], 1);
  EXPECT_EQ(part[11], 0);
  EXPECT_EQ(Total(d->CalcHisto(5, 0, 4, 7, gcWeighed)), 0);  // Right < Left
  EXPECT_EQ(Total(d->CalcHistoOnPalette(Rect(0, 5, 9, 4))), 0);
  EXPECT_EQ(Total(d->CalcHisto(20, 20, 30, 30, gcWeighed)), 0);  // wholly outside
  // The whole-image rule comes before clipping: one point far outside still
  // asks for the whole image.
  EXPECT_EQ(d->CalcHisto(500, -7, 500, -7, gcWeighed), whole);
}

TEST(Histograms, AreasReachingOutsideAreClippedAtEveryDepth) {
  // Odd widths leave padding bits and bytes at the end of each row; a
  // clipped area must count exactly the pixels of the image it covers.
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    SCOPED_TRACE(f);
    auto d = Image(13, 9, f, [](int x, int y) { return (x + y) % 2; });
    const THistoValues whole = d->CalcHistoOnPixels(Rect(0, 0, 0, 0), gcRedComponent);
    EXPECT_EQ(Total(whole), 13 * 9);
    EXPECT_EQ(d->CalcHistoOnPixels(Rect(-3, -100, 40, 200), gcRedComponent), whole);
    EXPECT_EQ(Total(d->CalcHistoOnPixels(Rect(10, 6, 99, 99), gcRedComponent)), 3 * 3);
    EXPECT_EQ(Total(d->CalcHistoOnPixels(Rect(-5, 0, -1, 8), gcRedComponent)), 0);  // left of the image
    if (f != pf24bit) {
      EXPECT_EQ(Total(d->CalcHistoOnPalette(Rect(12, -4, 30, 2))), 3);
      EXPECT_EQ(Total(d->CalcHisto(12, -4, 30, 2, gcWeighed)), 3);
    }
  }
}

TEST(Histograms, FourBitColumnAndSums) {
  auto d = Image(5, 4, pf4bit, [](int x, int y) { return (x + y) % 16; });
  THistoValues col = d->CalcHistoOnPixels(Rect(0, 0, 0, 3), gcWeighed);
  EXPECT_EQ(Total(col), 4);  // one pixel per row: the high nibble of byte 0
  for (int y = 0; y < 4; ++y) EXPECT_EQ(col[size_t(y)], 1);
  // Palette path: New's 4-bit ramp is 0, 16, ..., 240.
  THistoValues pal = d->CalcHistoOnPalette(Rect(1, 0, 2, 3));
  EXPECT_EQ(Total(pal), 8);
  EXPECT_EQ(pal[16], 1);  // value 1 at (1, 0)
  EXPECT_EQ(pal[64], 2);  // value 4 at (2, 2) and (1, 3)
  EXPECT_EQ(pal[80], 1);
  for (TPixelFormat f : {pf1bit, pf4bit, pf8bit, pf24bit}) {
    auto e = Image(9, 7, f, [](int x, int y) { return x * y; });
    EXPECT_EQ(Total(e->CalcHistoOnPixels(Rect(1, 2, 7, 5), gcAverage)), 7 * 4) << f;
  }
}

TEST(Histograms, ImageWithoutRowsRaises) {
  TDIB empty;
  EXPECT_THROW(empty.CalcHisto(0, 0, 0, 0, gcWeighed), EIntOverflow);
  TDIB flat;
  flat.New(5, 0, pf8bit, 300, 300);
  EXPECT_THROW(flat.CalcHisto(0, 0, 0, 0, gcWeighed), EIntOverflow);
  THistoValues h, s, l;
  EXPECT_THROW(flat.CalcHSLHisto(h, s, l), EIntOverflow);
}

TEST(Histograms, HSLOfPureRedAndOfAPalette) {
  auto red = Image(4, 3, pf24bit, [](int, int) { return Rgb(255, 0, 0); });
  THistoValues h, s, l;
  red->CalcHSLHisto(h, s, l);
  EXPECT_EQ(h[0], 12);
  EXPECT_EQ(s[255], 12);
  EXPECT_EQ(l[128], 12);  // Round(127.5) = 128

  auto word = Image(4, 3, pf32bit, [](int, int) { return 0x0000FF00u; });  // pure green
  word->CalcHSLHisto(h, s, l);
  EXPECT_EQ(h[85], 12);  // Round(255 / 3)
  EXPECT_EQ(s[255], 12);

  auto mono = Image(5, 2, pf1bit, [](int x, int) { return x & 1; });
  mono->CalcHSLHisto(h, s, l);
  EXPECT_EQ(l[0], 6);
  EXPECT_EQ(l[255], 4);
  EXPECT_EQ(Total(h), 10);
  EXPECT_EQ(Total(s), 10);

  auto words = Image(3, 3, pf16bit, [](int, int) { return 0x7FFF; });  // counted as black
  words->CalcHSLHisto(h, s, l);
  EXPECT_EQ(l[0], 9);
}

// UniformErrorThreshold is internal to the class; reach it from a subclass.
struct TProbe : TDIB {
  using TDIB::UniformErrorThreshold;
};

TEST(UniformErrorThreshold, WholeBlocksOnly) {
  // 5 x 3: blocks at (0, 0) and (2, 0); column 4 and row 2 never count.
  TProbe d;
  d.New(5, 3, pf8bit, 300, 300);
  const uint8_t rows[3][5] = {{20, 20, 200, 200, 7}, {20, 20, 200, 200, 9}, {1, 2, 3, 4, 5}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) d.SetPixelValue(x, y, rows[y][x]);
  EXPECT_EQ(d.UniformErrorThreshold(Rect(0, 0, 4, 2)), 200);
  for (int x = 0; x < 5; ++x) d.SetPixelValue(x, 2, 250);
  d.SetPixelValue(4, 0, 0);
  EXPECT_EQ(d.UniformErrorThreshold(Rect(0, 0, 4, 2)), 200);
}

TEST(UniformErrorThreshold, RaisesWithoutBlocksOrOnANegativeRatio) {
  TProbe d;
  d.New(5, 3, pf8bit, 300, 300);
  EXPECT_THROW(d.UniformErrorThreshold(Rect(0, 0, 0, 2)), EInvalidOp);  // one column: no block
  EXPECT_THROW(d.UniformErrorThreshold(Rect(0, 0, 4, 1)), EInvalidOp);  // even height: no block
  const uint8_t rows[2][5] = {{10, 20, 50, 60, 0}, {30, 40, 70, 80, 0}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) d.SetPixelValue(x, y, rows[y][x]);
  EXPECT_THROW(d.UniformErrorThreshold(Rect(0, 0, 4, 2)), EInvalidOp);  // ratio < 0 at T = 63
}

}  // namespace

namespace {

// A bitmap file of the test data, read whole; the image reads its pixels in place.
struct TBitmapFile {
  std::vector<char> Bytes;
  TDIB Dib;
  explicit TBitmapFile(const std::string& name) {
    std::ifstream in(TestDataPath("bmp/g/" + name), std::ios::binary);
    Bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    Dib.InitFromFilePointer(Bytes.data());
  }
};

TEST(Histograms, RealBitmapsAgreeWithPixelByPixelCounts) {
  for (const char* name : {"pal1.bmp", "pal4.bmp", "pal8gs.bmp", "pal8.bmp", "rgb24.bmp"}) {
    SCOPED_TRACE(name);
    TBitmapFile f(name);
    const TDIB& d = f.Dib;
    const int w = int(d.Width()), h = int(d.Height());
    THistoValues byPalette{}, byGray{};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        if (d.Colors() > 0) ++byPalette[d.Palette()[d.GetPixelValue(x, y)].rgbBlue];
        if (d.PixelFormat() == pf24bit) ++byGray[d.GetPixelGray(x, y, gcWeighed)];
      }
    if (d.Colors() > 0)
      EXPECT_EQ(d.CalcHistoOnPalette(Rect(0, 0, 0, 0)), byPalette);
    else
      EXPECT_EQ(d.CalcHisto(0, 0, 0, 0, gcWeighed), byGray);
    EXPECT_EQ(Total(d.CalcHisto(0, 0, 0, 0, gcWeighed)), int64_t(w) * h);
    THistoValues hh, ss, ll;
    d.CalcHSLHisto(hh, ss, ll);
    EXPECT_EQ(Total(hh), int64_t(w) * h);
    EXPECT_EQ(Total(ll), int64_t(w) * h);
  }
}

}  // namespace
