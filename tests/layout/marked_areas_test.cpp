// Marked areas: repainting a colour, highlighted areas and inverted print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::MessageOf;

namespace {

// Both colour operations are expected to raise this text for an 8-bit image; MessageOf hands it
// back for comparison.
const std::string kNeeds24 = "This operation requires 24 bit per pixel bitmap !";

// Copies the rectangles in list order, so one EXPECT_EQ checks their number, order and coordinates
// together.
std::vector<TRect> RectsOf(const TBlobList& list) {
  std::vector<TRect> out;
  for (int32_t i = 0; i < list.Count(); ++i) out.push_back(list.GetItem(i)->Rect);
  return out;
}

std::unique_ptr<TDIB> Colour(int32_t w, int32_t h, RGBQUAD fill) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf24bit, 300, 300);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) d->SetPixelRGB(x, y, fill);
  return d;
}

// Both edges are inclusive: {10, 10, 40, 12} paints 31 x 3 pixels. Nothing is clipped here, so
// callers keep the rectangle inside the image.
void Paint(TDIB& d, const TRect& r, RGBQUAD c) {
  for (int32_t y = r.Top; y <= r.Bottom; ++y)
    for (int32_t x = r.Left; x <= r.Right; ++x) d.SetPixelRGB(x, y, c);
}

// The reserved byte is left out, so two colours that differ only there count as equal.
bool Same(RGBQUAD a, RGBQUAD b) { return a.rgbRed == b.rgbRed && a.rgbGreen == b.rgbGreen && a.rgbBlue == b.rgbBlue; }

const RGBQUAD kWhite = MakeRGBQuad(255, 255, 255), kRed = MakeRGBQuad(200, 30, 40), kBlue = MakeRGBQuad(0, 0, 255);
const RGBQUAD kYellow = MakeRGBQuad(250, 240, 10);

// ---- ChangeColorInRects --------------------------------------------------

TEST(ChangeColorInRects, ToleranceOnEachChannel) {
  struct Case {
    int32_t tolerance;
    bool exact, nearRed, nearBlue, far;
  };
  // The limit itself still matches: at tolerance 3 the red value 203 against 200 is repainted, at
  // 2 it is not. Green is off by 4, beyond every tolerance tried, although red and blue match
  // exactly there; one channel out of range is enough to keep a pixel.
  for (const Case& c : {Case{0, true, false, false, false}, Case{3, true, true, true, false},
                        Case{2, true, false, true, false}}) {
    SCOPED_TRACE(c.tolerance);
    auto d = Colour(10, 10, kWhite);
    d->SetPixelRGB(1, 1, kRed);
    d->SetPixelRGB(2, 2, MakeRGBQuad(203, 30, 40));  // red off by 3
    d->SetPixelRGB(3, 3, MakeRGBQuad(200, 30, 38));  // blue off by 2
    d->SetPixelRGB(4, 4, MakeRGBQuad(200, 34, 40));  // green off by 4
    d->ChangeColorInRects({0, 0, 9, 9}, kRed, c.tolerance, kBlue);
    EXPECT_EQ(Same(d->GetPixelRGB(1, 1), kBlue), c.exact);
    EXPECT_EQ(Same(d->GetPixelRGB(2, 2), kBlue), c.nearRed);
    EXPECT_EQ(Same(d->GetPixelRGB(3, 3), kBlue), c.nearBlue);
    EXPECT_EQ(Same(d->GetPixelRGB(4, 4), kBlue), c.far);
    EXPECT_TRUE(Same(d->GetPixelRGB(0, 0), kWhite));
  }
}

TEST(ChangeColorInRects, OnlyInsideTheRectangleWhichIsClipped) {
  auto d = Colour(10, 10, kRed);
  // Inclusive edges give columns 2..4 and rows 3..5, hence the 9 blue pixels counted over the
  // whole image.
  d->ChangeColorInRects({2, 3, 4, 5}, kRed, 0, kBlue);
  int32_t blue = 0;
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 10; ++x) blue += Same(d->GetPixelRGB(x, y), kBlue);
  EXPECT_EQ(blue, 9);
  EXPECT_TRUE(Same(d->GetPixelRGB(4, 5), kBlue));
  auto e = Colour(10, 10, kRed);
  // An inverted rectangle is empty and must not be put in order: swapping its sides would give
  // columns 4..5, and pixel (5, 5) would turn blue.
  e->ChangeColorInRects({5, 5, 4, 9}, kRed, 0, kBlue);  // Right < Left
  EXPECT_TRUE(Same(e->GetPixelRGB(5, 5), kRed));
  // Clipped to the 10 x 10 image this leaves columns 0..9 of rows 8..9, so row 7 must stay red.
  e->ChangeColorInRects({-20, 8, 50, 40}, kRed, 0, kBlue);
  EXPECT_TRUE(Same(e->GetPixelRGB(0, 9), kBlue));
  EXPECT_TRUE(Same(e->GetPixelRGB(9, 8), kBlue));
  EXPECT_TRUE(Same(e->GetPixelRGB(9, 7), kRed));
}

TEST(ChangeColorInRects, TwentyFourBitOnly) {
  // Tolerance 255 would match any colour, so the value 7 surviving shows that the refusal comes
  // before any pixel is written.
  auto g = fixtures::Image(pf8bit, 4, 4, [](int32_t, int32_t) { return 7; });
  EXPECT_EQ(MessageOf([&] { g->ChangeColorInRects({0, 0, 3, 3}, kRed, 255, kBlue); }), kNeeds24);
  EXPECT_EQ(g->GetPixelValue(1, 1), 7);
}

// ---- FindHighLightedRects ------------------------------------------------

TEST(FindHighLightedRects, OverlappingAreasMergeOthersStay) {
  auto d = Colour(120, 50, kWhite);
  // An L-shaped mark and a block inside its bounding box, not touching it.
  Paint(*d, {10, 10, 40, 12}, kYellow);
  Paint(*d, {38, 10, 40, 30}, kYellow);
  Paint(*d, {15, 20, 25, 25}, MakeRGBQuad(245, 244, 14));  // within 5 of the marker
  Paint(*d, {70, 5, 89, 9}, kYellow);
  TBlobList list;
  // The block differs from the marker by 5, 4 and 4, so it is found at tolerance 5. Its rectangle
  // lies inside that of the L, and the two come out as one item.
  d->FindHighLightedRects(kYellow, 5, list);
  EXPECT_EQ(RectsOf(list), (std::vector<TRect>{{10, 10, 40, 30}, {70, 5, 89, 9}}));

  TBlobList strict;
  d->FindHighLightedRects(kYellow, 4, strict);  // the block is one level too far
  EXPECT_EQ(RectsOf(strict), (std::vector<TRect>{{10, 10, 40, 30}, {70, 5, 89, 9}}));
  // The rectangles are the same with or without the block, so the pixel count tells them apart: 93
  // in the top bar plus 54 in the upright below it, 147 for the L alone.
  EXPECT_EQ(strict.GetItem(0)->Wheight, 31 * 3 + 3 * 18);
}

TEST(FindHighLightedRects, ItemsAlreadyInTheListMergeToo) {
  auto d = Colour(60, 30, kWhite);
  Paint(*d, {10, 10, 19, 14}, kYellow);
  TBlobList list;
  // Shares columns 18..19 and rows 10..11 with the painted area; the result is the union of both,
  // {10, 0, 30, 14}.
  list.AddRect({18, 0, 30, 11}, 0, 0, 0, 0, 0);
  d->FindHighLightedRects(kYellow, 0, list);
  EXPECT_EQ(RectsOf(list), (std::vector<TRect>{{10, 0, 30, 14}}));
}

TEST(FindHighLightedRects, TwentyFourBitOnly) {
  auto g = fixtures::Image(pf8bit, 4, 4, [](int32_t, int32_t) { return 0; });
  TBlobList list;
  EXPECT_EQ(MessageOf([&] { g->FindHighLightedRects(kYellow, 5, list); }), kNeeds24);
}

// ---- FindInvertedTextRects -------------------------------------------------

// A white 1-bit page at 200 dpi (20 x 20-pixel cells) with black areas and
// white areas drawn over them in order.
std::unique_ptr<TDIB> Page200(int32_t w, int32_t h, const std::vector<TRect>& blacks,
                              const std::vector<TRect>& whites = {}, bool whiteFirst = false) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf1bit, 200, 200);
  // The palette has to be set before the fills, because they ask the image which pixel value is
  // white and which is black.
  if (whiteFirst) {
    d->Palette()[0] = RGBQUAD{255, 255, 255, 0};
    d->Palette()[1] = RGBQUAD{0, 0, 0, 0};
  }
  d->FillRect(d->ImageRect(), uint32_t(d->GetWhiteValue()));
  for (const TRect& r : blacks) d->FillRect(r, uint32_t(d->GetBlackValue()));
  for (const TRect& r : whites) d->FillRect(r, uint32_t(d->GetWhiteValue()));
  return d;
}

// A black band one inch wide and 0.3 inch high with white letters inside.
const TRect kBand{100, 100, 299, 159};
// The letters stay at least 10 pixels inside the band, so its outer edges are solid black. Each 20
// x 20 cell of the band keeps at least 300 of its 400 pixels black, well above the density limit.
const std::vector<TRect> kLetters = {{110, 110, 114, 149}, {120, 110, 140, 114}, {150, 120, 190, 124},
                                     {200, 110, 204, 149}, {230, 130, 280, 134}};

TEST(FindInvertedTextRects, BandWithWhiteTextIsTrimmedToItsEdges) {
  for (bool whiteFirst : {false, true}) {
    SCOPED_TRACE(whiteFirst);
    auto d = Page200(400, 300, {kBand}, kLetters, whiteFirst);
    TBlobList list;
    d->FindInvertedTextRects(150, 50, list);
    EXPECT_EQ(RectsOf(list), (std::vector<TRect>{kBand}));
    // Items carry just a rectangle here; no pixel count is filled in.
    EXPECT_EQ(list.GetItem(0)->Wheight, 0);
  }
}

TEST(FindInvertedTextRects, TooSmallForMinWOrMinH) {
  auto d = Page200(400, 300, {kBand}, kLetters);
  TBlobList wide, tall;
  // The band is 200 x 60. Each call puts one minimum a single pixel above that and leaves the
  // other at 10, so only the side under test can reject it.
  d->FindInvertedTextRects(201, 10, wide);
  EXPECT_EQ(wide.Count(), 0);
  d->FindInvertedTextRects(10, 61, tall);
  EXPECT_EQ(tall.Count(), 0);
}

TEST(FindInvertedTextRects, DenseMeansMoreThanAThirdOfTheCell) {
  // A block of 5 x 5 cells, each holding 133 or 134 black pixels: its first
  // four rows (80), its first three columns below them (48) and 5 or 6
  // pixels of its fifth row. Only the denser block is reported.
  for (int32_t extra : {5, 6}) {
    SCOPED_TRACE(extra);
    std::vector<TRect> blacks;
    for (int32_t cy = 5; cy < 10; ++cy)
      for (int32_t cx = 5; cx < 10; ++cx) {
        const int32_t x = cx * 20, y = cy * 20;
        blacks.push_back({x, y, x + 19, y + 3});
        blacks.push_back({x, y + 4, x + 2, y + 19});
        blacks.push_back({x + 3, y + 4, x + 2 + extra, y + 4});
      }
    auto d = Page200(400, 300, blacks);
    TBlobList list;
    // Minimum sizes of 1 leave the density as the deciding condition.
    d->FindInvertedTextRects(1, 1, list);
    EXPECT_EQ(list.Count(), extra == 6 ? 1 : 0);
  }
}

TEST(FindInvertedTextRects, RefusedResolutionsSizesAndDepths) {
  TBlobList list;
  auto lowRes = std::make_unique<TDIB>();
  // A 20-pixel cell at 200 dpi is a tenth of an inch; at 9 dpi that comes to 0 whole pixels, and a
  // division by zero is expected.
  lowRes->New(100, 100, pf1bit, 9, 9);
  EXPECT_THROW(lowRes->FindInvertedTextRects(1, 1, list), EDivByZero);
  // One pixel narrower than a cell, so not even one whole cell fits across the page.
  auto small = Page200(19, 100, {});
  EXPECT_THROW(small->FindInvertedTextRects(1, 1, list), EIntOverflow);
  auto gray = fixtures::Image(pf8bit, 100, 100, [](int32_t, int32_t) { return 0; });
  EXPECT_EQ(MessageOf([&] { gray->FindInvertedTextRects(1, 1, list); }),
            "This operation requires 1 bit per pixel bitmap !");
  // The same list went through all three refused calls, so none of them may have added an item
  // before failing.
  EXPECT_EQ(list.Count(), 0);
}

}  // namespace
