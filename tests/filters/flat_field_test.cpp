/*
 * Checks two in-place filters on small synthetic bitmaps whose results can be worked out by hand.
 * Flat fielding scales a pixel by a normaliser over a white reference, after subtracting a dark
 * frame when one is given, and limits the result to a byte. A null white reference makes the
 * filter estimate one from the image, and a normaliser of -1 makes it derive one from the
 * references. The refusal tests also compare pixels afterwards, so a filter must validate its
 * arguments before it writes. The last tests cover a sharpening filter that takes a pair of
 * stretch levels.
 */
#include <gtest/gtest.h>

#include <memory>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::ExpectMessage;
using fixtures::Gray;
using fixtures::Image;
using fixtures::Levels;
using fixtures::PixelRows;
using fixtures::Rgb;

namespace {

const char* const kSameDepth = "This operation requires same bit per pixel bitmap !";
const char* const kSameSize = "This operation requires same size bitmaps !";

// Packs one level into all three channels, so a gray 24-bit pixel can be compared as a single
// integer.
int32_t GrayRgb(int32_t v) { return int32_t(Rgb(uint32_t(v), uint32_t(v), uint32_t(v))); }

// ---- Given references -------------------------------------------------------

TEST(FlatFielding, WithoutDarkFrameDividesByTheWhiteReference) {
  auto d = Gray(Levels{{100, 200, 0, 50}});
  auto white = Image(4, 1, pf8bit, 200);
  d->FlatFielding(white.get(), nullptr, 255);
  EXPECT_EQ(PixelRows(*d), (Levels{{128, 255, 0, 64}}));  // Round(127.5), Round(63.75)
}

TEST(FlatFielding, WithDarkFrameOffsetsEachChannelFirst) {
  // With white - black = 200, the first pixel covers three cases: red (120 - 20) x 255 / 200 =
  // 127.5 gives 128, green lands exactly on the dark level and gives 0, and blue 230 x 255 / 200 =
  // 293.25 is cut to 255.
  auto d = Image(2, 1, pf24bit, [](int32_t x, int32_t) { return x == 0 ? int32_t(Rgb(120, 20, 250)) : GrayRgb(10); });
  auto white = Image(2, 1, pf24bit, GrayRgb(220));
  auto black = Image(2, 1, pf24bit, GrayRgb(20));
  d->FlatFielding(white.get(), black.get(), 255);
  EXPECT_EQ(d->GetPixelValue(0, 0), int32_t(Rgb(128, 0, 255)));
  EXPECT_EQ(d->GetPixelValue(1, 0), GrayRgb(0));  // below the dark frame
}

TEST(FlatFielding, ChannelWhereWhiteIsNotAboveBlackBecomesWhite) {
  auto d = Image(1, 1, pf24bit, int32_t(Rgb(50, 50, 50)));
  // Red has a zero span (20 - 20) and green a negative one (30 - 40). Both must give 255 without a
  // division, while blue still follows the formula.
  auto white = Image(1, 1, pf24bit, int32_t(Rgb(20, 30, 220)));
  auto black = Image(1, 1, pf24bit, int32_t(Rgb(20, 40, 20)));
  d->FlatFielding(white.get(), black.get(), 255);
  EXPECT_EQ(d->GetPixelValue(0, 0), int32_t(Rgb(255, 255, 38)));  // 30 x 255 / 200 = 38.25
}

TEST(FlatFielding, DarkFrameOnAGrayImageStoresThroughThePalette) {
  auto d = Gray(Levels{{120, 20}});
  auto white = Image(2, 1, pf8bit, 220);
  auto black = Image(2, 1, pf8bit, 20);
  d->FlatFielding(white.get(), black.get(), 255);
  EXPECT_EQ(PixelRows(*d), (Levels{{128, 0}}));
}

// A whole page goes through the byte-pair table: every pair must give what
// the formula gives.
TEST(FlatFielding, PageSizedImageMatchesTheQuotientOfEveryBytePair) {
  // The 327680 pixels run through the 65536 pairs five times; an image with fewer than 65536
  // pixels would leave pairs unchecked.
  const int32_t w = 640, h = 512;  // every (s, a) pair appears at least twice
  auto level = [](int32_t x, int32_t y) { return (y * w + x) / 256 % 256; };
  auto whiteLevel = [](int32_t x, int32_t y) { return (y * w + x) % 256; };
  // 300 does not fit a byte and must still count in full here: 100 / 200 x 300 = 150. With a dark
  // frame only the low byte counts, as a later test shows.
  for (int32_t n : {255, 300, 7}) {
    auto d = Gray(w, h, level);
    auto white = Gray(w, h, whiteLevel);
    d->FlatFielding(white.get(), nullptr, n);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const int32_t s = level(x, y), a = whiteLevel(x, y);
        // The order of the tests matters: a zero source gives 0 even over a zero reference, and
        // any other source over zero gives 255.
        const int64_t q = s == 0 ? 0 : a == 0 ? 255 : Round(Extended(s) / a * n);
        ASSERT_EQ(d->GetPixelValue(x, y), q > 255 ? 255 : int32_t(q)) << s << " / " << a << " x " << n;
      }
  }
}

// ---- Automatic normalisers ---------------------------------------------------

TEST(FlatFielding, AutomaticNormaliserIsTheMeanOfTheBrightWhitePixels) {
  // Only the 200s count (3 x 200 > 384), so N = 200 and the image keeps its
  // levels where the reference is 200; 60 against 100 gives 60 / 100 x 200.
  auto d = Gray(Levels{{100, 150, 60}});
  auto white = Gray(Levels{{200, 200, 100}});
  d->FlatFielding(white.get(), nullptr, -1);
  EXPECT_EQ(PixelRows(*d), (Levels{{100, 150, 120}}));
}

TEST(FlatFielding, AutomaticNormaliserWithNoBrightPixelIs255) {
  auto d = Gray(Levels{{50, 100}});
  auto white = Image(2, 1, pf8bit, 100);  // 3 x 100 = 300, not above 384
  d->FlatFielding(white.get(), nullptr, -1);
  EXPECT_EQ(PixelRows(*d), (Levels{{128, 255}}));
}

// The expected 64 proves the raise, because a normaliser left at 100 would give 50 x 100 / 100 =
// 50.
TEST(FlatFielding, AutomaticNormaliserWithDarkFrameIsRaisedTo127) {
  auto d = Image(1, 1, pf24bit, GrayRgb(70));
  auto white = Image(1, 1, pf24bit, GrayRgb(120));
  auto black = Image(1, 1, pf24bit, GrayRgb(20));
  d->FlatFielding(white.get(), black.get(), -1);  // W - B = 100 -> 127
  EXPECT_EQ(d->GetPixelValue(0, 0), GrayRgb(64));  // 50 x 127 / 100 = 63.5 -> 64
}

TEST(FlatFielding, AutomaticNormalisersArePerChannel) {
  auto d = Image(2, 1, pf24bit, int32_t(Rgb(100, 100, 100)));
  // Red and green divide by their own normaliser and keep 100. One normaliser of 200 shared by the
  // channels would turn green into 125.
  auto white = Image(2, 1, pf24bit, int32_t(Rgb(200, 160, 110)));
  auto black = Image(2, 1, pf24bit, GrayRgb(0));
  d->FlatFielding(white.get(), black.get(), -1);  // normalisers 200, 160, 127
  EXPECT_EQ(d->GetPixelValue(0, 0), int32_t(Rgb(100, 100, 115)));  // 100 x 127 / 110 = 115.45
}

TEST(FlatFielding, NormaliserAbove255ReachesTheChannelsAsItsLowByte) {
  auto d = Image(1, 1, pf24bit, GrayRgb(120));
  auto white = Image(1, 1, pf24bit, GrayRgb(220));
  auto black = Image(1, 1, pf24bit, GrayRgb(20));
  // 356 has the low byte 100, so the result is 100 x 100 / 200 = 50; the full value would give
  // 178.
  d->FlatFielding(white.get(), black.get(), 256 + 100);
  EXPECT_EQ(d->GetPixelValue(0, 0), GrayRgb(50));
}

// ---- Estimated reference -----------------------------------------------------

TEST(FlatFielding, EstimatedReferenceFlattensUnevenIllumination) {
  // Light falling off from 250 at the left to 150 at the right, with thin
  // dark strokes across the page.
  const int32_t w = 240, h = 120;
  auto ink = [](int32_t x, int32_t y) { return (y % 20) < 2 && x % 30 < 20; };
  // Ink of 40 divided by the true light gives about 41 at the left edge and 68 at the right, so
  // the limit of 100 below leaves room for an imperfect estimate.
  auto d = Gray(w, h, [&](int32_t x, int32_t y) { return ink(x, y) ? 40 : 250 - 100 * x / (w - 1); });
  d->FlatFielding(nullptr, nullptr, 255);
  for (int32_t y = 10; y < h - 10; ++y)
    for (int32_t x = 10; x < w - 10; ++x) {
      if (ink(x, y)) {
        EXPECT_LT(d->GetPixelValue(x, y), 100) << x << "," << y;
      } else if ((y % 20) > 4 && (y % 20) < 18) {
        // Only rows 5 to 17 of each 20 are judged, which keeps clear of the strokes in rows 0 and
        // 1 and of the rows next to them.
        EXPECT_GE(d->GetPixelValue(x, y), 245) << x << "," << y;
      }
    }
}

TEST(FlatFielding, EstimatedReferenceNeedsAGrayImage) {
  auto d = Image(8, 8, pf24bit, GrayRgb(100));
  const int32_t before = d->GetPixelValue(3, 3);
  ExpectMessage([&] { d->FlatFielding(nullptr, nullptr, 255); }, kSameDepth);
  EXPECT_EQ(d->GetPixelValue(3, 3), before);
}

// ---- Checks -------------------------------------------------------------------

TEST(FlatFielding, ReferencesAreCheckedBeforeAnyChange) {
  struct Case {
    // Exactly one reference is wrong in each case, so the message can only come from that one.
    bool black;  // the odd one is the dark frame, not the white reference
    int32_t w, h;
    TPixelFormat pf;
    const char* message;
  };
  const Case cases[] = {
      {false, 4, 2, pf24bit, kSameDepth}, {false, 5, 2, pf8bit, kSameSize}, {false, 4, 3, pf8bit, kSameSize},
      {true, 4, 2, pf24bit, kSameDepth},  {true, 3, 2, pf8bit, kSameSize},  {true, 4, 1, pf8bit, kSameSize},
  };
  for (const Case& c : cases) {
    auto d = Image(4, 2, pf8bit, 90);
    auto good = Image(4, 2, pf8bit, 200);
    auto odd = Image(c.w, c.h, c.pf, 200);
    const TDIB* white = c.black ? good.get() : odd.get();
    const TDIB* black = c.black ? odd.get() : good.get();
    ExpectMessage([&] { d->FlatFielding(white, black, 255); }, c.message);
    // When the dark frame is the odd one, the white reference is valid, yet no pixel may have
    // changed: both must be checked before the first write.
    EXPECT_EQ(PixelRows(*d), (Levels{{90, 90, 90, 90}, {90, 90, 90, 90}}));
  }
}

TEST(FlatFielding, EmptyImageRaisesOverflow) {
  // The references are empty too, so their size agrees with the image and the overflow is not a
  // size mismatch.
  TDIB empty, white, black;
  EXPECT_THROW(empty.FlatFielding(&white, nullptr, 255), EIntOverflow);
  EXPECT_THROW(empty.FlatFielding(&white, &black, 255), EIntOverflow);
  EXPECT_THROW(empty.FlatFielding(nullptr, nullptr, 255), EIntOverflow);
}

// ---- UnsharpMaskingNonLinear ----------------------------------------------------

TEST(UnsharpMaskingNonLinear, UniformRegionKeepsItsLevel) {
  auto d = Image(20, 16, pf8bit, 128);
  d->UnsharpMaskingNonLinear(0, 255);
  // Only pixels at least five away from the border are compared.
  for (int32_t y = 5; y < 11; ++y)
    for (int32_t x = 5; x < 15; ++x) EXPECT_EQ(d->GetPixelValue(x, y), 128) << x << "," << y;
}

// The Laplacian kernel is positive where a pixel is darker than its
// neighbours, and it is added as it is: the two sides of a step move toward
// each other, while flat parts keep their levels.
TEST(UnsharpMaskingNonLinear, EdgeSignalIsAddedAndFlatPartsStay) {
  auto d = Gray(32, 16, [](int32_t x, int32_t) { return x < 16 ? 60 : 190; });
  d->UnsharpMaskingNonLinear(0, 255);
  for (int32_t y = 5; y < 11; ++y) {
    EXPECT_EQ(d->GetPixelValue(8, y), 60);
    EXPECT_EQ(d->GetPixelValue(24, y), 190);
    // Columns 15 and 16 touch the step: the dark side rises by 45 and the light side falls by 27.
    // Columns 8 and 24 lie far enough away to keep their levels.
    EXPECT_EQ(d->GetPixelValue(15, y), 105);
    EXPECT_EQ(d->GetPixelValue(16, y), 163);
  }
}

TEST(UnsharpMaskingNonLinear, EqualStretchLevelsRaiseAndLeaveTheImage) {
  auto d = Gray(Levels{{10, 20, 30}, {40, 50, 60}});
  const auto before = PixelRows(*d);
  // Equal levels leave a stretch range of zero width. The exception type is left open, but it must
  // come before any pixel is written.
  EXPECT_ANY_THROW(d->UnsharpMaskingNonLinear(20, 20));
  EXPECT_EQ(PixelRows(*d), before);
}

TEST(UnsharpMaskingNonLinear, OtherDepthsAreRefused) {
  auto d = Image(8, 8, pf24bit, GrayRgb(128));
  ExpectMessage([&] { d->UnsharpMaskingNonLinear(0, 255); }, "This operation requires 8 bit per pixel bitmap !");
  TDIB empty;
  // An empty image raises the overflow error, not the depth message.
  EXPECT_THROW(empty.UnsharpMaskingNonLinear(0, 255), EIntOverflow);
}

}  // namespace
