// Black and white border finders: the walks' limit, holes and results, the
// light ranges of each depth, and the soft border's variance rule.
#include <gtest/gtest.h>

#include <functional>

#include "DIBUnit.h"
#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Blank;
using fixtures::Image;

namespace {

constexpr int32_t kWhite1 = 1, kBlack1 = 0;  // the palette New gives 1-bit images

// A 1-bit page: black where isBlack(x, y), white elsewhere.
std::unique_ptr<TDIB> Mono(int32_t w, int32_t h, const std::function<bool(int32_t, int32_t)>& isBlack,
                           int32_t dpi = 300) {
  return Image(w, h, pf1bit, [&](int32_t x, int32_t y) { return isBlack(x, y) ? kBlack1 : kWhite1; }, dpi);
}

// A white page with a black frame of the given widths.
std::unique_ptr<TDIB> Framed(int32_t w, int32_t h, int32_t l, int32_t t, int32_t r, int32_t b) {
  return Mono(w, h, [=](int32_t x, int32_t y) { return x < l || y < t || x >= w - r || y >= h - b; });
}

TRect Whole(const TDIB& d) { return Rect(0, 0, int32_t(d.Width()) - 1, int32_t(d.Height()) - 1); }

}  // namespace

TEST(BlackBorderFinders, WhitePageHasNoBorder) {
  auto d = Mono(64, 40, [](int32_t, int32_t) { return false; });
  EXPECT_EQ(d->FindBlackBorder(1.0, 0), Whole(*d));
  EXPECT_EQ(d->FindBlackBorderLeft(1.0, 0), 0);
  EXPECT_EQ(d->FindBlackBorderTop(1.0, 0), 0);
  EXPECT_EQ(d->FindBlackBorderRight(1.0, 0), 63);
  EXPECT_EQ(d->FindBlackBorderBottom(1.0, 0), 39);
}

TEST(BlackBorderFinders, AllBlackPageIsAllBorder) {
  auto d = Mono(64, 40, [](int32_t, int32_t) { return true; });
  EXPECT_EQ(d->FindBlackBorder(1.0, 0), Rect(64, 40, -1, -1));
}

TEST(BlackBorderFinders, FrameWidthsOnEachSide) {
  auto d = Framed(100, 60, 7, 3, 11, 5);
  const TRect r = d->FindBlackBorder(1.0, 0);
  EXPECT_EQ(r, Rect(7, 3, 88, 54));
  // The side finders agree with the four-side scan.
  EXPECT_EQ(d->FindBlackBorderLeft(1.0, 0), r.Left);
  EXPECT_EQ(d->FindBlackBorderTop(1.0, 0), r.Top);
  EXPECT_EQ(d->FindBlackBorderRight(1.0, 0), r.Right);
  EXPECT_EQ(d->FindBlackBorderBottom(1.0, 0), r.Bottom);
}

// Limit = Round(L x Percent / 100), halves to even: a column with at most
// Limit white pixels is a border column.
TEST(BlackBorderFinders, LimitRoundsHalvesToEven) {
  struct Case {
    int32_t height;
    int32_t whites;  // white pixels of each of the first 4 columns
    int32_t left;
  };
  const Case cases[] = {
      {1000, 10, 4}, {1000, 11, 0},  // limit 10
      {50, 0, 4},    {50, 1, 0},     // Round(0.5) = 0
      {150, 2, 4},   {150, 3, 0},    // Round(1.5) = 2
      {250, 2, 4},   {250, 3, 0},    // Round(2.5) = 2
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << ", whites " << c.whites);
    auto d = Mono(20, c.height, [&](int32_t x, int32_t y) { return x < 4 && y >= c.whites; });
    EXPECT_EQ(d->FindBlackBorderLeft(1.0, 0), c.left);
  }
}

TEST(BlackBorderFinders, HolesBetweenTwoBands) {
  // Black columns 0-4, white 5-7, black 8-9: three holes between the bands.
  auto d = Mono(40, 30, [](int32_t x, int32_t) { return x < 5 || (x >= 8 && x < 10); });
  EXPECT_EQ(d->FindBlackBorderLeft(1.0, 0), 5);  // the quality engine's call ends at the first band
  EXPECT_EQ(d->FindBlackBorderLeft(1.0, 2), 5);
  EXPECT_EQ(d->FindBlackBorderLeft(1.0, 3), 10);
  // Holes are stepped over before the first border line as well.
  auto late = Mono(40, 30, [](int32_t x, int32_t) { return x >= 2 && x < 6; });
  EXPECT_EQ(late->FindBlackBorderLeft(1.0, 1), 0);
  EXPECT_EQ(late->FindBlackBorderLeft(1.0, 2), 6);
}

// MaxHoles < 0 takes Round(dpi / 25): 12 at 300 dpi across, 8 at 200 dpi down.
TEST(BlackBorderFinders, NegativeMaxHolesFollowsResolution) {
  auto make = [](int32_t gapX, int32_t gapY) {
    auto d = std::make_unique<TDIB>();
    d->New(80, 60, pf1bit, 300, 200);
    for (int32_t y = 0; y < 60; ++y)
      for (int32_t x = 0; x < 80; ++x) {
        const bool black = x < 2 || x == 2 + gapX || y < 2 || y == 2 + gapY;
        d->SetPixelValue(x, y, black ? kBlack1 : kWhite1);
      }
    return d;
  };
  auto within = make(12, 8);
  EXPECT_EQ(within->FindBlackBorderLeft(1.0, -1), 15);
  EXPECT_EQ(within->FindBlackBorderTop(1.0, -1), 11);
  auto beyond = make(13, 9);
  EXPECT_EQ(beyond->FindBlackBorderLeft(1.0, -1), 2);
  EXPECT_EQ(beyond->FindBlackBorderTop(1.0, -1), 2);
}

TEST(BlackBorderFinders, OneBitPaletteWithWhiteAtZero) {
  auto d = Framed(50, 30, 4, 2, 6, 3);
  d->Invert();  // now white is bit 1 in the pixels, black 0...
  // ...and the palette swapped so that the picture is the same frame again.
  d->SetPaletteEntry(0, RGBQUAD{255, 255, 255, 0});
  d->SetPaletteEntry(1, RGBQUAD{0, 0, 0, 0});
  ASSERT_EQ(d->GetWhiteValue(), 0);
  EXPECT_EQ(d->FindBlackBorder(1.0, 0), Rect(4, 2, 43, 26));
}

// The light bytes of an 8-bit page are H..255 with H = Round(T / 2), T the
// Otsu level of the whole image. The page (220) holds a block of mid-gray
// (101) print, so that T = 101 and H = 50 (half to even): a frame column at
// level 49 is dark, one at level 50 light.
std::unique_ptr<TDIB> GrayFramed(int32_t innerFrameLevel) {
  return fixtures::Gray(60, 40, [=](int32_t x, int32_t y) {
    if (x < 4 || y < 3 || x >= 52 || y >= 36) return 0;
    if (x == 4) return innerFrameLevel;
    return x >= 10 && x < 40 && y >= 10 && y < 30 ? 101 : 220;
  });
}

TEST(BlackBorderFinders, EightBitLightRangeFromHalfTheOtsuLevel) {
  for (int32_t level : {49, 50}) {
    SCOPED_TRACE(level);
    auto d = GrayFramed(level);
    ASSERT_EQ(d->GetWhiteValue(), 255);
    ASSERT_EQ(OtsuThreshold(d->CalcHisto(0, 0, 0, 0, gcWeighed), 0), 101);
    const int32_t left = level == 49 ? 5 : 4;
    EXPECT_EQ(d->FindBlackBorder(1.0, 0), Rect(left, 3, 51, 35));
    EXPECT_EQ(d->FindBlackBorderLeft(1.0, 0), left);
    EXPECT_EQ(d->FindBlackBorderTop(1.0, 0), 3);
    EXPECT_EQ(d->FindBlackBorderRight(1.0, 0), 51);
    EXPECT_EQ(d->FindBlackBorderBottom(1.0, 0), 35);
  }
}

TEST(BlackBorderFinders, EightBitPaletteWithWhiteAtZero) {
  // The same page with the palette running from white at 0: bytes 255 - v
  // show the same picture, and the light bytes become 0..255 - H.
  auto d = GrayFramed(49);
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 60; ++x) d->SetPixelValue(x, y, 255 - d->GetPixelValue(x, y));
  for (int32_t i = 0; i < 256; ++i) d->SetPaletteEntry(i, RGBQUAD{uint8_t(255 - i), uint8_t(255 - i), uint8_t(255 - i), 0});
  ASSERT_EQ(d->GetWhiteValue(), 0);
  EXPECT_EQ(d->FindBlackBorder(1.0, 0), Rect(5, 3, 51, 35));
}

TEST(BlackBorderFinders, TwentyFourBitByLuminanceSaturated) {
  // A black frame on the right and bottom of a light yellow page with a
  // block of gray print; (250, 240, 180) is 255 by gcLuminanceSaturated.
  const uint32_t page = fixtures::Rgb(250, 240, 180), print = fixtures::Rgb(101, 101, 101);
  auto d = Image(50, 30, pf24bit, [&](int32_t x, int32_t y) {
    if (x >= 45 || y >= 26) return 0u;
    return x >= 10 && x < 30 && y >= 5 && y < 20 ? print : page;
  });
  EXPECT_EQ(d->FindBlackBorder(1.0, 0), Rect(0, 0, 44, 25));
  EXPECT_EQ(d->FindBlackBorderRight(1.0, 0), 44);
  EXPECT_EQ(d->FindBlackBorderBottom(1.0, 0), 25);
}

TEST(BlackBorderFinders, OtherFormatsGiveTheWholeImage) {
  for (TPixelFormat pf : {pf4bit, pf16bit, pf32bit}) {
    SCOPED_TRACE(int(pf));
    auto d = Blank(30, 20, pf);  // all zero: black for every one of them
    EXPECT_EQ(d->FindBlackBorder(1.0, 0), Rect(0, 0, 29, 19));
    EXPECT_EQ(d->FindBlackBorderLeft(1.0, 0), 0);
    EXPECT_EQ(d->FindBlackBorderTop(1.0, 0), 0);
    EXPECT_EQ(d->FindBlackBorderRight(1.0, 0), 29);
    EXPECT_EQ(d->FindBlackBorderBottom(1.0, 0), 19);
    EXPECT_EQ(d->FindWhiteBorder(1.0, 0), Rect(0, 0, 29, 19));
  }
}

TEST(BlackBorderFinders, EmptyImageRaisesOverflow) {
  TDIB empty;
  EXPECT_THROW(empty.FindBlackBorder(1.0, 0), EIntOverflow);
  EXPECT_THROW(empty.FindWhiteBorder(1.0, 0), EIntOverflow);
  EXPECT_THROW(empty.FindBlackBorderRight(1.0, 0), EIntOverflow);
  EXPECT_THROW(empty.FindBlackBorderBottom(1.0, 0), EIntOverflow);
}

TEST(WhiteBorderFinder, ContentInsideLightMargins) {
  auto d = Mono(80, 50, [](int32_t x, int32_t y) { return x >= 12 && x <= 60 && y >= 9 && y <= 30 && (x + y) % 3 == 0; });
  EXPECT_EQ(d->FindWhiteBorder(1.0, 0), Rect(12, 9, 60, 30));
  // An 8-bit page: dark levels are 0..255 - H.
  // Print at 0 and 101 on a page at 240: T = 101, H = 50, so 0..205 is dark.
  auto g = fixtures::Gray(80, 50, [](int32_t x, int32_t y) {
    if (x >= 20 && x < 30 && y >= 5 && y < 45) return 0;
    return x >= 40 && x < 50 && y >= 10 && y < 40 ? 101 : 240;
  });
  ASSERT_EQ(OtsuThreshold(g->CalcHisto(0, 0, 0, 0, gcWeighed), 0), 101);
  EXPECT_EQ(g->FindWhiteBorder(1.0, 0), Rect(20, 5, 49, 44));
}

TEST(BlackBorderSoft, SidesMoveOutByTheVarianceRule) {
  // Checkered page (levels 100/250) in a 5-pixel frame of level 0. The first
  // page line has some variance, the frame line beyond it none: each side
  // moves out by two lines from the page rectangle (5, 5, 54, 34).
  auto d = fixtures::Gray(60, 40, [](int32_t x, int32_t y) {
    if (x < 5 || y < 5 || x >= 55 || y >= 35) return 0;
    return (x + y) % 2 ? 100 : 250;
  });
  ASSERT_EQ(OtsuThreshold(d->CalcHisto(0, 0, 0, 0, gcWeighed), 0), 100);
  ASSERT_EQ(d->FindBlackBorder(50, 10), Rect(5, 5, 54, 34));
  EXPECT_EQ(d->FindBlackBorderSoft(), Rect(3, 3, 56, 36));
}

TEST(BlackBorderSoft, AllBorderImageKeepsTheRectangle) {
  auto d = Mono(30, 20, [](int32_t, int32_t) { return true; });
  EXPECT_EQ(d->FindBlackBorderSoft(), Rect(30, 20, -1, -1));
}

TEST(BlackBorderSoft, FewerThanTwoLinesRaisesOverflow) {
  EXPECT_THROW(Blank(1, 10, pf8bit)->FindBlackBorderSoft(), EIntOverflow);
  EXPECT_THROW(Blank(10, 1, pf8bit)->FindBlackBorderSoft(), EIntOverflow);
}

TEST(RangeCounters, WholeColumnsAndRows) {
  auto g = fixtures::Gray(5, 4, [](int32_t x, int32_t y) { return x * 40 + y; });  // column x: 40x .. 40x + 3
  EXPECT_EQ(g->CountVGrayPixelInRange(2, 80, 82), 3);
  EXPECT_EQ(g->CountVGrayPixelInRange(2, 81, 81), 1);
  EXPECT_EQ(g->CountHGrayPixelInRange(1, 41, 161), 4);
  EXPECT_EQ(g->CountHGrayPixelInRange(1, -5, 1000), 5);  // cut to 0..255
  EXPECT_EQ(g->CountHGrayPixelInRange(1, 10, 5), 0);

  const uint32_t c = fixtures::Rgb(200, 100, 0);  // max 200, min 0
  auto rgb = Image(4, 3, pf24bit, [&](int32_t x, int32_t) { return x == 1 ? c : 0u; });
  struct Case {
    TGrayConversionMode mode;
    int32_t level;
  };
  for (Case k : {Case{gcMax, 200}, Case{gcMin, 0}, Case{gcLuminance, 100}, Case{gcLuminanceSaturated, 255},
                 Case{gcAverage, 100}, Case{gcRedComponent, 200}, Case{gcGreenComponent, 100}}) {
    SCOPED_TRACE(int(k.mode));
    EXPECT_EQ(rgb->CountVColorPixelInRange(1, k.level, k.level, k.mode), 3);
    EXPECT_EQ(rgb->CountHColorPixelInRange(0, k.level, k.level, k.mode), k.level == 0 ? 4 : 1);
  }
  EXPECT_EQ(rgb->CountVColorPixelInRange(1, 0, 255, TGrayConversionMode(99)), 0);
}

TEST(RangeCounters, WrongDepthOrLineRaises) {
  auto g = Blank(5, 4, pf8bit);
  EXPECT_THROW(g->CountVGrayPixelInRange(5, 0, 255), Exception);
  EXPECT_THROW(g->CountHGrayPixelInRange(-1, 0, 255), Exception);
  EXPECT_THROW(g->CountVColorPixelInRange(0, 0, 255, gcAverage), Exception);
}
