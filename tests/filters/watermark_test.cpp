/*
 * Checks how one image is blended into another at a position, with an opacity in percent and an
 * optional mask. The images are a few pixels in size so that results can be worked out by hand,
 * and they are compared as pixel values or as rows marking one chosen value. The tests go through
 * the depths, from plain blending of levels and channels to the special rules for 1-bit images.
 * They then cover clipping at the borders and the calls that must raise or change nothing.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "ImageFixtures.h"

using namespace newvcl32;
using fixtures::Block;
using fixtures::Blank;
using fixtures::Image;
using fixtures::PixelList;
using fixtures::PixelRows;
using fixtures::Levels;
using fixtures::Rgb;

namespace {

TEST(Watermark, EightBitOpacity) {
  // Opacity is limited to 0 to 100: 250 copies the mark like 100, and -5 leaves the image alone
  // like 0.
  struct Case {
    double opacity;
    int expected;
  } cases[] = {
      {0, 100}, {100, 201}, {250, 201}, {-5, 100},
      {50, 150},  // Round(150.5) goes to the even neighbour
      {25, 125},  // 75 + 50.25 = 125.25
  };
  for (const auto& c : cases) {
    auto d = Image(4, 4, vcl::pf8bit, 100);
    auto mark = Image(2, 2, vcl::pf8bit, 201);
    d->Watermark(*mark, nullptr, 1, 2, c.opacity);
    // The 2 x 2 mark at (1, 2) covers columns 1 and 2 of rows 2 and 3; pixels around it must keep
    // 100.
    for (int32_t y = 0; y < 4; ++y)
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(d->GetPixelValue(x, y), x >= 1 && x <= 2 && y >= 2 ? c.expected : 100)
            << "opacity " << c.opacity << " at " << x << "," << y;
  }
}

TEST(Watermark, FourBitBlendRoundsHalvesToEven) {
  // One half has an even and one an odd whole part, which separates rounding to even from rounding
  // up or cutting off.
  auto d = Image(2, 1, vcl::pf4bit, [](int32_t x, int32_t) { return x == 0 ? 4 : 5; });
  auto mark = Image(2, 1, vcl::pf4bit, [](int32_t x, int32_t) { return x == 0 ? 9 : 10; });
  d->Watermark(*mark, nullptr, 0, 0, 50);
  EXPECT_EQ(PixelList(*d), (std::vector<int32_t>{6, 8}));  // 6.5 -> 6, 7.5 -> 8
}

TEST(Watermark, MarkIsConvertedToTheImagesPixels) {
  // white and black marks of every depth, copied at full opacity
  auto mono = Image(2, 1, vcl::pf1bit, 0);
  mono->SetPixelValue(0, 0, mono->GetWhiteValue());
  mono->SetPixelValue(1, 0, mono->GetBlackValue());
  auto colour = Image(2, 1, vcl::pf24bit, [](int32_t x, int32_t) { return int32_t(x == 0 ? Rgb(255, 255, 255) : 0); });
  auto gray = Image(2, 1, vcl::pf8bit, [](int32_t x, int32_t) { return x == 0 ? 255 : 0; });
  struct Case {
    vcl::TPixelFormat image;
    const TDIB* mark;
    std::vector<int32_t> expected;
  } cases[] = {
      {vcl::pf8bit, mono.get(), {255, 0}},
      {vcl::pf8bit, colour.get(), {254, 0}},  // the weighed gray of white
      {vcl::pf4bit, gray.get(), {15, 0}},
      {vcl::pf4bit, colour.get(), {15, 0}},
      {vcl::pf4bit, mono.get(), {15, 0}},
      {vcl::pf24bit, mono.get(), {int32_t(Rgb(255, 255, 255)), 0}},
      {vcl::pf24bit, gray.get(), {int32_t(Rgb(255, 255, 255)), 0}},
  };
  for (const auto& c : cases) {
    // The starting value 7 occurs in no expected list, so a pixel that was not overwritten cannot
    // pass.
    auto d = Image(2, 1, c.image, 7);
    // Marks of another depth need converting, and the mark must come out of that byte for byte as
    // it went in.
    const auto markBefore = Block(*c.mark);
    d->Watermark(*c.mark, nullptr, 0, 0, 100);
    EXPECT_EQ(PixelList(*d), c.expected) << int(c.image) << " from " << c.mark->BitCount();
    EXPECT_EQ(Block(*c.mark), markBefore) << "the caller's mark is not changed";
  }
}

TEST(Watermark, TrueColourBlendsEachChannel) {
  auto d = Image(1, 1, vcl::pf24bit, int32_t(Rgb(10, 20, 30)));
  auto mark = Image(1, 1, vcl::pf24bit, int32_t(Rgb(200, 100, 50)));
  d->Watermark(*mark, nullptr, 0, 0, 25);
  // 57.5 -> 58, 15 + 25, 22.5 + 12.5
  EXPECT_EQ(d->GetPixelValue(0, 0), int32_t(Rgb(58, 40, 35)));
}

TEST(Watermark, MaskSelectsMarkPixels) {
  const int32_t kMarkColour = int32_t(Rgb(0, 0, 200));
  auto mark = Image(4, 2, vcl::pf24bit, kMarkColour);
  // Made just to ask which values stand for white and black at this depth; its own pixels are not
  // used as a mask.
  auto white = Image(4, 2, vcl::pf1bit, 0);
  const int32_t w = white->GetWhiteValue(), k = white->GetBlackValue();
  auto allWhite = Image(4, 2, vcl::pf1bit, w);
  auto rightHalf = Image(4, 2, vcl::pf1bit, [&](int32_t x, int32_t) { return x < 2 ? w : k; });

  auto d = Image(6, 3, vcl::pf24bit, int32_t(Rgb(9, 9, 9)));
  const auto before = PixelList(*d);
  // White mask pixels hold the mark back, so even full opacity changes nothing.
  d->Watermark(*mark, allWhite.get(), 1, 1, 100);
  EXPECT_EQ(PixelList(*d), before);

  // Black mask pixels let the mark through. The mask lies on the mark, not on the image: its black
  // columns 2 and 3 land on image columns 3 and 4 because the mark starts at column 1.
  d->Watermark(*mark, rightHalf.get(), 1, 1, 100);
  EXPECT_EQ(fixtures::Rows(*d, kMarkColour), (std::vector<std::string>{"......", "...##.", "...##."}));
}

TEST(Watermark, OneBitImageWeakMarkOnlyOnWhite) {
  // image: white with a black left column; mark: black with a white right column
  auto d0 = Blank(3, 2, vcl::pf1bit);
  const int32_t w = d0->GetWhiteValue(), k = d0->GetBlackValue();
  // Built anew for each case, since Watermark changes the image it is called on.
  auto image = [&] { return Image(3, 2, vcl::pf1bit, [&](int32_t x, int32_t) { return x == 0 ? k : w; }); };
  auto mark = Image(3, 2, vcl::pf1bit, [&](int32_t x, int32_t) { return x == 2 ? w : k; });

  auto weak = image();
  weak->Watermark(*mark, nullptr, 0, 0, 30);
  // the mark's black lands on white pixels, the image's black stays black,
  // and the mark's white column lands on white
  EXPECT_EQ(PixelRows(*weak), (Levels{{k, k, w}, {k, k, w}}));

  auto strong = image();
  auto mark2 = Image(3, 2, vcl::pf1bit, [&](int32_t x, int32_t) { return x == 0 ? w : k; });
  // At 70 the mark replaces what lies under it, so its white column also wipes out the image's
  // black one.
  strong->Watermark(*mark2, nullptr, 0, 0, 70);
  EXPECT_EQ(PixelRows(*strong), (Levels{{w, k, k}, {w, k, k}}));

  // the same white-on-black mark at 30 cannot lighten the black column
  auto weak2 = image();
  weak2->Watermark(*mark2, nullptr, 0, 0, 30);
  EXPECT_EQ(PixelRows(*weak2), (Levels{{k, k, k}, {k, k, k}}));
}

TEST(Watermark, OneBitImageGetsADitheredGrayMark) {
  for (auto pf : {vcl::pf8bit, vcl::pf24bit}) {
    // Pure black and pure white leave dithering no error to spread, so the result can be stated
    // exactly.
    auto mark = Image(4, 2, pf, [&](int32_t x, int32_t) {
      return pf == vcl::pf8bit ? (x < 2 ? 0 : 255) : int32_t(x < 2 ? 0 : Rgb(255, 255, 255));
    });
    auto d = Blank(4, 2, vcl::pf1bit);
    const int32_t w = d->GetWhiteValue(), k = d->GetBlackValue();
    // Alternating columns put a black and a white pixel under each half of the mark; columns 1 and
    // 2 have to change and the other two must stay.
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 4; ++x) d->SetPixelValue(x, y, x % 2 ? w : k);
    d->Watermark(*mark, nullptr, 0, 0, 100);
    EXPECT_EQ(PixelRows(*d), (Levels{{k, k, w, w}, {k, k, w, w}})) << mark->BitCount();
  }
}

TEST(Watermark, OtherDepthsAreLeftAlone) {
  auto d = Image(3, 3, vcl::pf16bit, 1234);
  auto mark = Image(2, 2, vcl::pf8bit, 9);
  const auto before = Block(*d);
  // Full opacity would show any write, yet a 16-bit image is passed over without an exception.
  d->Watermark(*mark, nullptr, 0, 0, 100);
  EXPECT_EQ(Block(*d), before);
}

TEST(Watermark, PartsOutsideTheImageOrTheMaskAreLeftOut) {
  auto mark = Image(3, 3, vcl::pf8bit, 200);
  auto d = Image(4, 4, vcl::pf8bit, 0);
  d->Watermark(*mark, nullptr, 2, 2, 100);
  EXPECT_EQ(fixtures::Rows(*d, 200), (std::vector<std::string>{"....", "....", "..##", "..##"}));

  auto e = Image(4, 4, vcl::pf8bit, 0);
  // With the corner at (-1, -2), just columns 1 and 2 of the mark's last row fall inside, at the
  // top left of the image.
  e->Watermark(*mark, nullptr, -1, -2, 100);
  EXPECT_EQ(fixtures::Rows(*e, 200), (std::vector<std::string>{"##..", "....", "....", "...."}));

  auto f = Image(4, 4, vcl::pf8bit, 0);
  // Level 0 in an 8-bit mask lets the mark through, and mark pixels beyond the 2 x 1 mask count as
  // masked out.
  auto smallMask = Image(2, 1, vcl::pf8bit, 0);
  f->Watermark(*mark, smallMask.get(), 0, 0, 100);
  EXPECT_EQ(fixtures::Rows(*f, 200), (std::vector<std::string>{"##..", "....", "....", "...."}));

  auto g = Image(4, 4, vcl::pf8bit, 0);
  // No overlap at all is a valid call that changes nothing, unlike the positions in the next test.
  g->Watermark(*mark, nullptr, 10, -20, 100);
  EXPECT_EQ(PixelList(*g), std::vector<int32_t>(16, 0));
}

TEST(Watermark, OverflowingPositionOrEmptyMarkRaisesBeforeAnyChange) {
  auto mark = Image(3, 2, vcl::pf8bit, 200);
  auto d = Image(4, 4, vcl::pf8bit, 0);
  const auto before = Block(*d);
  // The position fits in 32 bits, but its sum with the mark's width of 3 does not; the next call
  // does the same with the height.
  EXPECT_THROW(d->Watermark(*mark, nullptr, INT32_MAX - 1, 0, 100), vcl::EIntOverflow);
  EXPECT_THROW(d->Watermark(*mark, nullptr, 0, INT32_MAX, 100), vcl::EIntOverflow);
  TDIB empty;
  EXPECT_THROW(d->Watermark(empty, nullptr, 0, 0, 100), vcl::EIntOverflow);
  EXPECT_EQ(Block(*d), before);
}

}  // namespace
