#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using namespace fixtures;

namespace {

// A 24- or 32-bit pixel value.
constexpr int32_t Rgb(int r, int g, int b) { return r + g * 256 + b * 65536; }

// A 20 x 10 page of `paper` with a 4 x 4 block of `ink` at its top left.
std::unique_ptr<TDIB> Page(TPixelFormat f, int32_t paper, int32_t ink) {
  return Image(20, 10, f, [=](int x, int y) { return x < 4 && y < 4 ? ink : paper; });
}

void SetWhiteFirstGrayRamp(TDIB& d) {
  for (int i = 0; i < 256; ++i) d.SetPaletteEntry(i, RGBQUAD{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0});
}

THSL HslOf(int32_t pixelValue) {
  THSL hsl;
  RGBToHSL(((pixelValue & 0xFF) << 16) | (pixelValue & 0xFF00) | ((pixelValue >> 16) & 0xFF), hsl);
  return hsl;
}

}  // namespace

// ---- Background and ink estimates ----------------------------------------------------

TEST(GetBackGroundColor, OneBitAnswersTheWhiteAndBlackValueOfEitherPalette) {
  auto d = Page(pf1bit, 1, 0);  // New: entry 0 black, entry 1 white
  EXPECT_EQ(d->GetBackGroundColor(), 1);
  EXPECT_EQ(d->GetForegroundColor(), 0);
  d->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  d->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  EXPECT_EQ(d->GetBackGroundColor(), 0);
  EXPECT_EQ(d->GetForegroundColor(), 1);
}

TEST(GetBackGroundColor, EightBitTakesTheModeOfEachSide) {
  // White page with black text: 255 and 0.
  auto text = Page(pf8bit, 255, 0);
  EXPECT_EQ(text->GetBackGroundColor(), 255);
  EXPECT_EQ(text->GetForegroundColor(), 0);

  // Every pixel at 200: the level is at most 200, so 200 is on the light side.
  auto flat = Image(8, 8, pf8bit, [](int, int) { return 200; });
  THistoValues h{};
  h[200] = 64;
  ASSERT_LE(OtsuThreshold(h, 0), 200);
  EXPECT_EQ(flat->GetBackGroundColor(), 200);

  // Ties: two light levels of equal count keep the lower one, two dark
  // levels likewise; a tie with bin 255 keeps 255.
  auto ties = Image(20, 10, pf8bit, [](int x, int y) {
    if (y < 2) return x < 10 ? 10 : 30;
    return x < 10 ? 200 : 220;
  });
  EXPECT_EQ(ties->GetBackGroundColor(), 200);
  EXPECT_EQ(ties->GetForegroundColor(), 10);
  auto withWhite = Image(20, 10, pf8bit, [](int x, int y) { return y < 2 ? 0 : x < 10 ? 200 : 255; });
  EXPECT_EQ(withWhite->GetBackGroundColor(), 255);
}

// With white at index 0 the light side is the low values: the estimate is
// the white index, not the most frequent dark value.
TEST(GetBackGroundColor, MinIsWhiteRampAnswersTheIndexOfThePaper) {
  auto d = Page(pf8bit, 0, 255);
  SetWhiteFirstGrayRamp(*d);
  ASSERT_EQ(d->GetWhiteValue(), 0);
  EXPECT_EQ(d->GetBackGroundColor(), 0);
  // Ink spread over two values, paper over two: the level is the upper paper
  // value, and the dark side starts above it.
  auto spread = Image(20, 10, pf8bit, [](int x, int y) {
    if (y < 2) return x < 12 ? 250 : 240;
    return x < 10 ? 0 : 5;
  });
  SetWhiteFirstGrayRamp(*spread);
  EXPECT_EQ(spread->GetBackGroundColor(), 0);
  EXPECT_EQ(spread->GetForegroundColor(), 250);
}

// The level is the top of the dark class: on a two-level page it is the ink
// value itself, which belongs to the ink, even where ink outnumbers paper.
TEST(GetBackGroundColor, TheLevelItselfCountsAsInk) {
  auto inky = Image(20, 10, pf8bit, [](int, int y) { return y < 6 ? 0 : 255; });
  EXPECT_EQ(inky->GetBackGroundColor(), 255);
  EXPECT_EQ(inky->GetForegroundColor(), 0);
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    auto page = Page(f, Rgb(255, 255, 255), Rgb(0, 0, 0));
    EXPECT_EQ(page->GetForegroundColor(), 0);
  }
}

TEST(GetBackGroundColor, TrueColourRebuildsTheModesAsAPixelValue) {
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    SCOPED_TRACE(f);
    EXPECT_EQ(Page(f, Rgb(255, 255, 255), 0)->GetBackGroundColor(), Rgb(255, 255, 255));
    EXPECT_EQ(Page(f, Rgb(200, 200, 200), 0)->GetBackGroundColor(), Rgb(200, 200, 200));
    EXPECT_EQ(Page(f, Rgb(255, 255, 255), 0)->GetForegroundColor(), 0);

    // A cream paper: red stays in the low byte; the modes are levels of
    // 1/255, so each channel comes back within 2.
    const int32_t cream = Page(f, Rgb(250, 240, 200), Rgb(20, 20, 60))->GetBackGroundColor();
    EXPECT_NEAR(cream & 0xFF, 250, 2);
    EXPECT_NEAR((cream >> 8) & 0xFF, 240, 2);
    EXPECT_NEAR(cream >> 16, 200, 2);
  }
}

TEST(GetBackGroundColor, NoPixelOnTheSideGivesBinZeroModes) {
  // One colour everywhere: a histogram of one level gives the level 127,
  // its lightness level (60) is not above it, so nothing is counted and the
  // three modes are bin 0: black.
  auto d = Image(6, 6, pf24bit, [](int, int) { return Rgb(100, 50, 20); });
  EXPECT_EQ(d->GetBackGroundColor(), 0);
}

namespace {

// Paper, a band of a middle tone (so that the level lies above the ink) and ink.
std::unique_ptr<TDIB> Page3(TPixelFormat f, int32_t paper, int32_t middle, int32_t ink, int32_t ink2) {
  return Image(20, 10, f, [=](int x, int y) {
    if (y >= 7) return middle;
    if (x < 4 && y < 4) return ink;
    if (x >= 16 && y < 4) return ink2;
    return paper;
  });
}

int32_t LevelOf(const TDIB& d) { return OtsuThreshold(d.CalcHisto(0, 0, 0, 0, gcWeighed), 0); }

}  // namespace

TEST(GetForegroundColor, LightnessTiesKeepTheHigherLevel) {
  // Two dark grays of equal count: the lightness mode is searched from the top.
  auto d = Page3(pf24bit, Rgb(240, 240, 240), Rgb(150, 150, 150), Rgb(20, 20, 20), Rgb(40, 40, 40));
  ASSERT_GT(LevelOf(*d), 40);
  EXPECT_EQ(d->GetForegroundColor(), Rgb(40, 40, 40));
  // A dark colour keeps its hue and saturation modes.
  auto blue = Page3(pf24bit, Rgb(255, 255, 255), Rgb(150, 150, 150), Rgb(0, 0, 128), Rgb(0, 0, 128));
  ASSERT_GT(LevelOf(*blue), 64);
  EXPECT_EQ(blue->GetForegroundColor(), Rgb(0, 0, 128));
}

// A 4-bit estimate is a colour; the result is the palette index a caller can
// paint with.
TEST(GetBackGroundColor, FourBitAnswersThePaletteIndex) {
  // Two inks of equal count: dark red (lightness 64, hue 0) and dark blue
  // (lightness 50, hue 170): the hue mode is the lower, the lightness mode
  // the higher, which rebuilds the red.
  auto d = Page3(pf4bit, 15, 15, 3, 4);
  d->SetPaletteEntry(15, RGBQUAD{255, 255, 255, 0});
  d->SetPaletteEntry(3, RGBQUAD{0, 0, 128, 0});
  d->SetPaletteEntry(4, RGBQUAD{100, 0, 0, 0});
  ASSERT_GE(LevelOf(*d), 64);
  EXPECT_EQ(d->GetBackGroundColor(), 15);
  EXPECT_EQ(d->GetForegroundColor(), 3);
}

TEST(GetBackGroundColor, ImageWithoutPixelsRaisesOverflow) {
  TDIB empty;
  EXPECT_THROW(empty.GetBackGroundColor(), EIntOverflow);
  EXPECT_THROW(empty.GetForegroundColor(), EIntOverflow);
}

// ---- Path smoothing ------------------------------------------------------------------

namespace {

// Gray ramp with a pattern so that window means differ from pixel to pixel.
std::unique_ptr<TDIB> Pattern8(int w, int h) {
  return Image(w, h, pf8bit, [](int x, int y) { return (x * 37 + y * 91 + (x * y) % 7 * 13) % 256; });
}

double WindowMean(const TDIB& d, int px, int py, int r) {
  double sum = 0;
  int n = 0;
  for (int y = std::max(py - r, 0); y <= std::min<int>(py + r, int(d.Height()) - 1); ++y)
    for (int x = std::max(px - r, 0); x <= std::min<int>(px + r, int(d.Width()) - 1); ++x, ++n)
      sum += d.GetPixelValue(x, y);
  return sum / n;
}

}  // namespace

TEST(SmoothPath, OneIterationChangesOnlyTheListedPoints) {
  auto d = Pattern8(12, 10);
  auto before = d->Duplicate();
  TPointList path;
  path.Add(3, 3, false);
  path.Add(4, 3, false);  // inside the window of the first point
  path.Add(0, 9, false);  // clipped window
  d->SmoothPath(path, 1, 1);
  EXPECT_EQ(path.Count(), 3);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x) {
      const bool listed = (y == 3 && (x == 3 || x == 4)) || (x == 0 && y == 9);
      if (listed) EXPECT_NEAR(d->GetPixelValue(x, y), WindowMean(*before, x, y, 1), 0.5 + 1e-9) << x << "," << y;
      else EXPECT_EQ(d->GetPixelValue(x, y), before->GetPixelValue(x, y)) << x << "," << y;
    }
}

// Every pass reads the image as it was on entry, and each pass widens the
// band by Radius.
TEST(SmoothPath, IterationsWidenTheBandAndReadTheEntryImage) {
  struct Case {
    int Radius, Iterations, Band;
  };
  for (Case c : {Case{1, 2, 1}, Case{1, 3, 2}, Case{2, 2, 2}, Case{0, 5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.Radius << " " << c.Iterations);
    auto d = Pattern8(15, 15);
    auto before = d->Duplicate();
    TPointList path;
    path.Add(7, 7, false);
    d->SmoothPath(path, c.Radius, c.Iterations);
    int changedOutside = 0;
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 15; ++x) {
        if (std::max(std::abs(x - 7), std::abs(y - 7)) <= c.Band)
          EXPECT_NEAR(d->GetPixelValue(x, y), WindowMean(*before, x, y, c.Radius), 0.5 + 1e-9) << x << "," << y;
        else changedOutside += d->GetPixelValue(x, y) != before->GetPixelValue(x, y);
      }
    EXPECT_EQ(changedOutside, 0);
  }
}

TEST(SmoothPath, KeepsHueAndSaturation) {
  // Left half a saturated orange, right half a darker orange of the same hue.
  auto d = Image(10, 6, pf24bit, [](int x, int) { return x < 5 ? Rgb(240, 120, 0) : Rgb(120, 60, 0); });
  TPointList path;
  for (int y = 0; y < 6; ++y) path.Add(4, y, false);
  d->SmoothPath(path, 1, 1);
  const THSL before = HslOf(Rgb(240, 120, 0));
  for (int y = 0; y < 6; ++y) {
    const THSL after = HslOf(d->GetPixelValue(4, y));
    EXPECT_NEAR(after.Hue, before.Hue, 0.01);
    EXPECT_NEAR(after.Saturation, before.Saturation, 0.02);
    EXPECT_LT(after.Luminosity, before.Luminosity);  // darkened by its right neighbours
  }
}

TEST(SmoothPath, RadiusZeroKeepsColoursUpToRounding) {
  for (TPixelFormat f : {pf24bit, pf32bit}) {
    auto d = Image(6, 6, f, [](int x, int y) { return Rgb(30 + 30 * x, 200 - 20 * y, 90 + 7 * x * y); });
    auto before = d->Duplicate();
    TPointList path;
    for (int i = 0; i < 6; ++i) path.Add(i, i, false);
    d->SmoothPath(path, 0, 1);
    for (int i = 0; i < 6; ++i) {
      const int32_t a = d->GetPixelValue(i, i), b = before->GetPixelValue(i, i);
      for (int shift : {0, 8, 16}) EXPECT_NEAR((a >> shift) & 0xFF, (b >> shift) & 0xFF, 1);
    }
  }
}

TEST(SmoothPath, ThirtyTwoBitWritesClearTheFourthByte) {
  auto d = Image(3, 3, pf32bit, [](int, int) { return int32_t(0x7F000000u | uint32_t(Rgb(10, 20, 30))); });
  TPointList path;
  path.Add(1, 1, false);
  d->SmoothPath(path, 1, 1);
  EXPECT_EQ(uint32_t(d->GetPixelValue(1, 1)) >> 24, 0u);
  EXPECT_EQ(uint32_t(d->GetPixelValue(0, 0)) >> 24, 0x7Fu);
}

TEST(SmoothPath, OneBitAndEmptyListsAreLeftAlone) {
  auto mono = Image(8, 8, pf1bit, [](int x, int y) { return (x + y) & 1; });
  auto before = mono->Duplicate();
  TPointList path;
  path.Add(3, 3, false);
  mono->SmoothPath(path, 2, 2);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(mono->GetPixelValue(x, y), before->GetPixelValue(x, y));
  auto gray = Pattern8(5, 5);
  TPointList none;
  gray->SmoothPath(none, 2, 3);
  EXPECT_EQ(gray->GetPixelValue(2, 2), Pattern8(5, 5)->GetPixelValue(2, 2));
}

// Points outside the image are never read or written; a negative radius
// would average an empty window.
TEST(SmoothPath, OutsidePointsAreSkippedAndNegativeRadiusRaises) {
  auto d = Pattern8(6, 6);
  auto before = d->Duplicate();
  TPointList path;
  path.Add(-1, 2, false);
  path.Add(2, 6, false);
  path.Add(6, 0, false);
  d->SmoothPath(path, 1, 3);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(d->GetPixelValue(x, y), before->GetPixelValue(x, y));
  TPointList inside;
  inside.Add(2, 2, false);
  EXPECT_THROW(d->SmoothPath(inside, -1, 1), EInvalidOp);
  EXPECT_EQ(d->GetPixelValue(2, 2), before->GetPixelValue(2, 2));
}

// ---- Histogram bars ------------------------------------------------------------------

namespace {

int BarLength(const TDIB& d, int row) {
  int n = 0;
  for (int x = 0; x < int(d.Width()); ++x) n += d.GetPixelValue(x, row) == d.GetBlackValue();
  return n;
}

}  // namespace

TEST(DrawHistoNormalized, BarsScaleToTheLargestBin) {
  THistoValues h{};
  h[0] = 300;  // the largest: the whole width
  h[1] = 150;  // Trunc(150 x 100 / 300) = 50: columns 0..50
  h[2] = 1;    // Trunc(1/3) = 0: column 0 only
  h[5] = 299;  // Trunc(99.67) = 99
  auto d = Image(100, 8, pf8bit, [](int, int) { return 77; });
  d->DrawHistoNormalized(h);
  EXPECT_EQ(BarLength(*d, 0), 100);
  EXPECT_EQ(BarLength(*d, 1), 51);
  EXPECT_EQ(d->GetPixelValue(50, 1), 0);
  EXPECT_EQ(d->GetPixelValue(51, 1), 255);
  EXPECT_EQ(BarLength(*d, 2), 1);
  EXPECT_EQ(BarLength(*d, 3), 0);  // empty bin: white row
  EXPECT_EQ(d->GetPixelValue(0, 3), 255);
  EXPECT_EQ(BarLength(*d, 5), 100);
}

TEST(DrawHistoNormalized, RowsBeyondTheImageOrTheBinsStayWhite) {
  THistoValues h;
  h.fill(10);
  auto low = Image(20, 100, pf8bit, [](int, int) { return 0; });
  low->DrawHistoNormalized(h);
  for (int y = 0; y < 100; ++y) EXPECT_EQ(BarLength(*low, y), 20);
  auto high = Image(20, 300, pf8bit, [](int, int) { return 0; });
  high->DrawHistoNormalized(h);
  for (int y = 0; y < 256; ++y) EXPECT_EQ(BarLength(*high, y), 20) << y;
  for (int y = 256; y < 300; ++y) EXPECT_EQ(BarLength(*high, y), 0) << y;
}

TEST(DrawHistoNormalized, OneBitBarsUseTheBlackValue) {
  THistoValues h{};
  h[1] = 4;
  h[2] = 2;
  for (bool whiteFirst : {false, true}) {
    auto d = Image(8, 4, pf1bit, [](int, int) { return 0; });
    if (whiteFirst) {
      d->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
      d->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
    }
    d->DrawHistoNormalized(h);
    EXPECT_EQ(BarLength(*d, 0), 0);
    EXPECT_EQ(BarLength(*d, 1), 8);
    EXPECT_EQ(BarLength(*d, 2), 5);  // Trunc(2 x 8 / 4) = 4: columns 0..4
  }
}

TEST(DrawHistoNormalized, AllZeroHistogramRaisesBeforePainting) {
  auto d = Image(10, 10, pf8bit, [](int, int) { return 77; });
  EXPECT_THROW(d->DrawHistoNormalized(THistoValues{}), EZeroDivide);
  EXPECT_EQ(d->GetPixelValue(5, 5), 77);
}
