// Flips, SwapRedAndBlue and the rotations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// Fills the image pixel by pixel through SetPixelValue, so it depends on none of the operations
// under test. Row padding is left as New made it.
std::unique_ptr<TDIB> Image(int32_t w, int32_t h, TPixelFormat pf, const std::function<uint32_t(int32_t, int32_t)>& f,
                            int32_t xdpi = 300, int32_t ydpi = 300) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf, xdpi, ydpi);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) d->SetPixelValue(x, y, int32_t(f(x, y)));
  return d;
}

// The largest pixel value of each format, used to cut pattern values down to what a pixel can
// store, so they read back equal.
uint32_t Mask(TPixelFormat pf) {
  switch (pf) {
    case pf1bit: return 1;
    case pf4bit: return 15;
    case pf8bit: return 255;
    case pf16bit: return 0xFFFF;
    case pf24bit: return 0xFFFFFF;
    default: return 0xFFFFFFFF;
  }
}

// Distinct enough values in every format.
std::function<uint32_t(int32_t, int32_t)> Pattern(TPixelFormat pf) {
  // The & binds last. A remainder r of 0 to 250 times 65599 (65536 + 63) puts r into bits 16 to 23
  // and 63 x r below them, so the colour bytes differ; the product stays under 24 bits, leaving
  // the top byte of 32-bit pixels 0. pf is captured by value because the function outlives this
  // call.
  return [pf](int32_t x, int32_t y) { return (uint32_t(x * 2654435761u) ^ uint32_t(y * 40503u + 17)) % 251 * 65599u & Mask(pf); };
}

// Collects pixels without row padding, so images compare equal even if their padding differs. The
// nested vectors also compare the number of rows and their lengths.
std::vector<std::vector<int32_t>> Pixels(const TDIB& d) {
  std::vector<std::vector<int32_t>> rows(d.Height());
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) rows[size_t(y)].push_back(d.GetPixelValue(x, y));
  return rows;
}

const TPixelFormat AllFormats[] = {pf1bit, pf4bit, pf8bit, pf16bit, pf24bit, pf32bit};

}  // namespace

TEST(Rotate90, TurnsRowsIntoColumns) {
  // a b c / d e f  ->  d a / e b / f c
  auto d = Image(3, 2, pf8bit, [](int32_t x, int32_t y) { return uint32_t('a' + x + 3 * y); });
  // The source pixel (x, y) goes to (H - 1 - y, x): 'd' at (0, 1) with H = 2 lands at (0, 0).
  d->Rotate90();
  EXPECT_EQ(Pixels(*d), (std::vector<std::vector<int32_t>>{{'d', 'a'}, {'e', 'b'}, {'f', 'c'}}));
  d->Rotate270();
  EXPECT_EQ(Pixels(*d), (std::vector<std::vector<int32_t>>{{'a', 'b', 'c'}, {'d', 'e', 'f'}}));
}

TEST(Rotate270, TurnsRowsIntoColumnsCounterClockwise) {
  auto d = Image(3, 2, pf8bit, [](int32_t x, int32_t y) { return uint32_t('a' + x + 3 * y); });
  // Here (x, y) goes to (y, W - 1 - x), so 'c' at (2, 0) comes first.
  d->Rotate270();
  EXPECT_EQ(Pixels(*d), (std::vector<std::vector<int32_t>>{{'c', 'f'}, {'b', 'e'}, {'a', 'd'}}));
}

TEST(Rotate90, MapsEveryPixelInEveryFormat) {
  for (TPixelFormat pf : AllFormats) {
    SCOPED_TRACE(int(pf));
    const auto f = Pattern(pf);
    // Neither 37 nor 70 is a multiple of 8, so at 1 bit the rows end inside a byte both before and
    // after the turn.
    auto d = Image(37, 70, pf, f);
    d->Rotate90();
    ASSERT_EQ(d->Width(), 70u);
    ASSERT_EQ(d->Height(), 37u);
    EXPECT_EQ(d->PixelFormat(), pf);
    for (int32_t y = 0; y < 70; ++y)
      for (int32_t x = 0; x < 37; ++x) ASSERT_EQ(uint32_t(d->GetPixelValue(70 - 1 - y, x)), f(x, y));
    // Three more quarter turns complete the circle and must restore size and pixels exactly.
    for (int i = 0; i < 3; ++i) d->Rotate90();
    EXPECT_EQ(Pixels(*d), Pixels(*Image(37, 70, pf, f)));
  }
}

TEST(Rotate180, TwiceRestoresTheImage) {
  for (TPixelFormat pf : AllFormats) {
    SCOPED_TRACE(int(pf));
    const auto f = Pattern(pf);
    // With both sides odd, the centre pixel (10, 4) maps onto itself.
    auto d = Image(21, 9, pf, f);
    d->Rotate180();
    for (int32_t y = 0; y < 9; ++y)
      for (int32_t x = 0; x < 21; ++x) ASSERT_EQ(uint32_t(d->GetPixelValue(20 - x, 8 - y)), f(x, y));
    d->Rotate180();
    EXPECT_EQ(Pixels(*d), Pixels(*Image(21, 9, pf, f)));
  }
}

TEST(Rotate90, ExchangesTheResolutions) {
  // Different resolutions make the exchange visible: 300 dpi is stored as 11811 pixels per metre
  // and 200 dpi as 7874. A half turn keeps both axes, so it must not exchange them.
  auto d = Image(4, 3, pf8bit, Pattern(pf8bit), 300, 200);
  d->Rotate90();
  EXPECT_EQ(d->Header()->biXPelsPerMeter, 7874);
  EXPECT_EQ(d->Header()->biYPelsPerMeter, 11811);
  d->Rotate270();
  EXPECT_EQ(d->Header()->biXPelsPerMeter, 11811);
  EXPECT_EQ(d->Header()->biYPelsPerMeter, 7874);
  d->Rotate180();
  EXPECT_EQ(d->Header()->biXPelsPerMeter, 11811);
}

TEST(Rotate90, KeepsThePalette) {
  auto d = Image(5, 3, pf1bit, Pattern(pf1bit));
  // White sits at index 0 here. If the palette were not carried over, the same pixel bits could
  // stand for the opposite colours.
  d->Palette()[0] = RGBQUAD{255, 255, 255, 0};
  d->Palette()[1] = RGBQUAD{0, 0, 0, 0};
  d->Rotate90();
  EXPECT_EQ(d->GetWhiteValue(), 0);
  EXPECT_EQ(d->GetBlackValue(), 1);
}

TEST(Rotations, ImagesWithoutRowsOrColumnsRaise) {
  TDIB d;
  d.New(0, 5, pf8bit, 300, 300);
  EXPECT_THROW(d.Rotate90(), EIntOverflow);
  EXPECT_THROW(d.Rotate180(), EIntOverflow);
  EXPECT_THROW(d.Rotate270(), EIntOverflow);
  EXPECT_THROW(d.FlipHorizontal(), EIntOverflow);
  EXPECT_THROW(d.SwapRedAndBlue(), EIntOverflow);
  TDIB rows;
  // FlipVertical gets an image without rows, because it accepts one without columns, as
  // ImageWithoutColumnsIsLeftAsItIs shows.
  rows.New(5, 0, pf8bit, 300, 300);
  EXPECT_THROW(rows.FlipVertical(), EIntOverflow);
  EXPECT_EQ(d.Height(), 5u);
}

TEST(Rotate, ZeroLeavesEveryPixel) {
  const auto f = Pattern(pf8bit);
  auto d = Image(13, 8, pf8bit, f);
  // The background 7 must not show up at any edge; one side is odd and the other even, which place
  // the centre differently.
  d->Rotate(0, false, 7);
  EXPECT_EQ(Pixels(*d), Pixels(*Image(13, 8, pf8bit, f)));
}

TEST(Rotate, NinetyWithResizeOnOddHeightEqualsRotate90) {
  const auto f = Pattern(pf24bit);
  auto a = Image(6, 5, pf24bit, f);
  auto b = Image(6, 5, pf24bit, f);
  // The background value would stand out if even one target pixel were mapped outside the source.
  a->Rotate(90, true, 0x123456);
  b->Rotate90();
  EXPECT_EQ(a->Width(), 5u);
  EXPECT_EQ(a->Height(), 6u);
  EXPECT_EQ(Pixels(*a), Pixels(*b));
}

TEST(Rotate, NinetyWithResizeOnEvenHeightLeavesABackgroundColumn) {
  // Column 0 is background; column x holds source row H - x.
  const auto f = Pattern(pf8bit);
  const int32_t W = 5, H = 4;
  auto d = Image(W, H, pf8bit, f);
  // With H = 4, columns 1, 2 and 3 read source rows 3, 2 and 1. Column 0 would read row 4, which
  // does not exist, and source row 0 is lost.
  d->Rotate(90, true, 7);
  ASSERT_EQ(d->Width(), uint32_t(H));
  ASSERT_EQ(d->Height(), uint32_t(W));
  for (int32_t y = 0; y < W; ++y) {
    EXPECT_EQ(d->GetPixelValue(0, y), 7);
    for (int32_t x = 1; x < H; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), f(y, H - x)) << x << "," << y;
  }
}

TEST(Rotate, FortyFiveKeepsTheSizeAndFillsTheCorners) {
  auto d = Image(40, 40, pf8bit, [](int32_t, int32_t) { return 100u; });
  d->Rotate(45, false, 7);
  EXPECT_EQ(d->Width(), 40u);
  EXPECT_EQ(d->Height(), 40u);
  // A corner is about 28 pixels from the centre. Turned by 45 degrees it falls on an axis of the
  // source, which reaches only 20, so it gets the background. The point (20, 1) is 19 away along a
  // diagonal, some 13 in each direction, and stays inside.
  for (auto [x, y] : {std::pair{0, 0}, {39, 0}, {0, 39}, {39, 39}}) EXPECT_EQ(d->GetPixelValue(x, y), 7);
  EXPECT_EQ(d->GetPixelValue(20, 20), 100);
  EXPECT_EQ(d->GetPixelValue(20, 1), 100);
}

TEST(Rotate, TurnsClockwiseOnTheScreen) {
  // A mark right of the centre moves below it.
  auto d = Image(21, 21, pf8bit, [](int32_t x, int32_t y) { return uint32_t(x == 18 && y == 10 ? 1 : 0); });
  // The centre is (10, 10), so the mark 8 to the right ends up 8 below.
  d->Rotate(90, false, 0);
  EXPECT_EQ(d->GetPixelValue(10, 18), 1);
}

TEST(FlipVertical, ExchangesRowsAndKeepsTheMiddle) {
  const auto f = Pattern(pf8bit);
  auto d = Image(7, 5, pf8bit, f);
  d->FlipVertical();
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) EXPECT_EQ(uint32_t(d->GetPixelValue(x, y)), f(x, 4 - y));
}

// Rows of no bytes: nothing to exchange, and no copy through an empty buffer.
TEST(FlipVertical, ImageWithoutColumnsIsLeftAsItIs) {
  TDIB d;
  d.New(0, 3, pf8bit, 300, 300);
  EXPECT_NO_THROW(d.FlipVertical());
  EXPECT_EQ(d.Width(), 0u);
  EXPECT_EQ(d.Height(), 3u);
}

TEST(FlipHorizontal, MirrorsEveryFormat) {
  for (TPixelFormat pf : AllFormats) {
    // Width 1 has nothing to exchange, 3 has a middle pixel, 10 ends inside a byte at 1 bit, and
    // 33 at 1 bit runs into a second 4-byte group.
    for (int32_t w : {1, 3, 10, 33}) {
      SCOPED_TRACE(int(pf) * 100 + w);
      const auto f = Pattern(pf);
      auto d = Image(w, 3, pf, f);
      d->FlipHorizontal();
      for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < w; ++x) ASSERT_EQ(uint32_t(d->GetPixelValue(x, y)), f(w - 1 - x, y));
    }
  }
}

TEST(FlipHorizontal, OneBitShiftsTheWholeStride) {
  // Width 10: pixels 0 and 1 set. Mirrored, they sit at bits 14 and 15 of the
  // two used bytes; the shift left by 6 moves the whole stride, so bits 10 to
  // 25 take the padding bytes' bits and the last six bits the white value.
  auto d = Image(10, 1, pf1bit, [](int32_t x, int32_t) { return uint32_t(x < 2); });
  uint8_t* row = d->ScanLine(0);
  // The padding is marked because it is shifted along with the pixels but not mirrored.
  row[2] = 0xAB;
  row[3] = 0xCD;
  d->FlipHorizontal();
  for (int32_t x = 0; x < 10; ++x) EXPECT_EQ(d->GetPixelValue(x, 0), x >= 8 ? 1 : 0) << x;
  const int white = d->GetWhiteValue() ? 0x3F : 0;
  // Worked out: 0x03 << 6 leaves 0xC0 and 0xAB >> 2 is 0x2A, so the byte is 0xEA. Its top two bits
  // are pixels 8 and 9, the mirrored pair.
  EXPECT_EQ(row[1], uint8_t((0x03 << 6) | (0xAB >> 2)));
  EXPECT_EQ(row[2], uint8_t((0xAB << 6) | (0xCD >> 2)));
  EXPECT_EQ(row[3], uint8_t((0xCD << 6) | white));
}

TEST(FlipHorizontal, TwentyFourBitsOfWidthThreeExchangeTheOuterPixels) {
  // The three bytes of each pixel differ, so a flip that mirrored bytes instead of whole pixels
  // would show.
  auto d = Image(3, 1, pf24bit, [](int32_t x, int32_t) { return uint32_t(0x010203 * (x + 1)); });
  d->FlipHorizontal();
  EXPECT_EQ(d->GetPixelValue(0, 0), 0x010203 * 3);
  EXPECT_EQ(d->GetPixelValue(1, 0), 0x010203 * 2);
  EXPECT_EQ(d->GetPixelValue(2, 0), 0x010203 * 1);
}

TEST(SwapRedAndBlue, ExchangesTheOuterBytesOfColourPixels) {
  auto rgb = Image(3, 2, pf24bit, [](int32_t x, int32_t) { return uint32_t(0x112233 + x); });
  rgb->SwapRedAndBlue();
  // Pixel (2, 1) was 0x112235: the outer bytes change places and the middle one stays.
  EXPECT_EQ(rgb->GetPixelValue(2, 1), 0x352211);
  auto quad = Image(3, 2, pf32bit, [](int32_t x, int32_t) { return uint32_t(0x44112233 + x); });
  quad->SwapRedAndBlue();
  // The fourth byte, 0x44, is not part of the exchange.
  EXPECT_EQ(uint32_t(quad->GetPixelValue(1, 0)), 0x44342211u);
}

TEST(SwapRedAndBlue, LeavesPaletteAndWordFormatsAlone) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf16bit}) {
    SCOPED_TRACE(int(pf));
    const auto f = Pattern(pf);
    auto d = Image(5, 3, pf, f);  // 8 and 16 bits: 3x + 2 would leave the row
    d->SwapRedAndBlue();
    EXPECT_EQ(Pixels(*d), Pixels(*Image(5, 3, pf, f)));
  }
}
