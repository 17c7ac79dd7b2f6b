/*
 * Checks the images TDIB derives from a 1-bit page: smaller black-and-white copies, an 8-bit map
 * of distances, and reductions to a few gray levels. The tests draw a small page, convert it and
 * compare size, resolution, pixels or palette with values worked out by hand. A block reduction
 * only asks whether a block holds any ink, while the gray reduction counts pixels in the block and
 * turns the count into a palette index. The tests share no state.
 */
#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "analysis/blob_fixtures.h"

namespace {

using namespace fixtures;
using newvcl32::TDIB;
using vcl::EDivByZero;
using vcl::EIntOverflow;
using vcl::Rect;

// ---- Block reductions -------------------------------------------------------------

TEST(BlockReduction, InkBeyondTheLastWholeBlockIsNotRead) {
  auto page = MonoPage(10, 10, {Rect(9, 9, 9, 9)});
  auto r = page->GetScaledBlackDIB(4);
  // 10 / 4 = 2 blocks each way cover columns and rows 0..7, so the pixel at (9,9) belongs to no
  // block.
  ASSERT_EQ(r->Width(), 2u);
  ASSERT_EQ(r->Height(), 2u);
  EXPECT_EQ(Rows(*r, r->GetBlackValue()), (std::vector<std::string>{"..", ".."}));
}

TEST(BlockReduction, EveryBlockWithInkTurnsBlack) {
  auto page = Mono({
      "........#..",
      "...........",
      "..#........",
      "...........",
      "...........",
      "........#..",
  });
  // 11 columns give 3 blocks, and columns 9 and 10 are dropped. Pixel (8,0) falls in block (2,0),
  // (2,2) in block (0,0) and (8,5) in block (2,1).
  auto r = page->GetScaledBlackDIB(3);
  EXPECT_EQ(Rows(*r, r->GetBlackValue()), (std::vector<std::string>{"#.#", "..#"}));
  EXPECT_EQ(r->XResolution(), 100);
  EXPECT_EQ(r->YResolution(), 100);
  // The receiver's polarity does not matter; the result is black on white.
  auto flipped = Mono({
      "........#..",
      "...........",
      "..#........",
      "...........",
      "...........",
      "........#..",
  }, true);
  auto f = flipped->GetScaledBlackDIB(3);
  EXPECT_EQ(f->GetBlackValue(), 0);
  EXPECT_EQ(Rows(*f, 0), (std::vector<std::string>{"#.#", "..#"}));
}

TEST(BlockReduction, QuarterResolutionIsTheReductionByTwo) {
  auto page = MonoPage(37, 23, {Rect(3, 4, 3, 4), Rect(10, 0, 20, 1), Rect(35, 20, 36, 22), Rect(30, 9, 30, 15)});
  // Different values across and down show that each resolution is halved on its own: 300 to 150
  // and 200 to 100.
  page->SetXResolution(300);
  page->SetYResolution(200);
  auto a = page->GetQuarterResolutionBlackDIB();
  auto b = page->GetScaledBlackDIB(2);
  EXPECT_TRUE(SamePixels(*a, *b));
  // Both sizes are odd, so column 36 and row 22 are lost; the rectangle in that corner still
  // blackens block (17,10) through its part in column 35, rows 20 and 21.
  EXPECT_EQ(a->Width(), 18u);
  EXPECT_EQ(a->Height(), 11u);
  EXPECT_EQ(a->XResolution(), 150);
  EXPECT_EQ(a->YResolution(), 100);
  EXPECT_EQ(b->XResolution(), 150);
  EXPECT_EQ(b->YResolution(), 100);
}

TEST(BlockReduction, SmallByEightKeepsTheResolution) {
  auto page = MonoPage(40, 20, {Rect(9, 3, 9, 3), Rect(39, 15, 39, 15)});
  // 20 rows make two blocks of 8, leaving rows 16..19 over. Pixel (9,3) lands in block (1,0) and
  // (39,15) in block (4,1).
  auto r = page->GetSmallBlackDIB();
  EXPECT_EQ(r->Width(), 5u);
  EXPECT_EQ(r->Height(), 2u);
  // The other two reductions divide the resolution by their factor; this one keeps 300 although
  // the image is eight times smaller.
  EXPECT_EQ(r->XResolution(), 300);
  EXPECT_EQ(r->YResolution(), 300);
  EXPECT_EQ(Rows(*r, r->GetBlackValue()), (std::vector<std::string>{".#...", "....#"}));
  auto flipped = Mono({"........", "........", "........", "...#....", "........", "........", "........", "........"},
                      true);
  auto f = flipped->GetSmallBlackDIB();
  EXPECT_EQ(Rows(*f, f->GetBlackValue()), (std::vector<std::string>{"#"}));
  // Agrees with the pixel-by-pixel reduction on whole blocks.
  auto scaled = page->GetScaledBlackDIB(8);
  EXPECT_TRUE(SamePixels(*r, *scaled));
}

TEST(BlockReduction, Failures) {
  auto page = MonoPage(10, 10);
  EXPECT_THROW(page->GetScaledBlackDIB(0), EDivByZero);
  EXPECT_THROW(page->GetScaledBlackDIB(11), EIntOverflow);
  EXPECT_THROW(MonoPage(10, 20)->GetScaledBlackDIB(11), EIntOverflow);  // no columns
  EXPECT_THROW(MonoPage(20, 1)->GetQuarterResolutionBlackDIB(), EIntOverflow);
  EXPECT_THROW(MonoPage(1, 20)->GetQuarterResolutionBlackDIB(), EIntOverflow);
  EXPECT_THROW(MonoPage(64, 7)->GetSmallBlackDIB(), EIntOverflow);
  // Missing columns give an image of width 0 here, where the other two reductions raise; missing
  // rows raise in all three.
  EXPECT_EQ(MonoPage(7, 64)->GetSmallBlackDIB()->Width(), 0u);
  // The message shows the quotient 10 / -2 = -5 and not the factor: what is refused is the
  // resulting size.
  ExpectMessage([&] { page->GetScaledBlackDIB(-2); }, "Invalid image size: -5 x -5 pixels");
  auto gray = Gray(16, 16, [](int, int) { return 255; });
  const std::string needs1 = "This operation requires 1 bit per pixel bitmap !";
  ExpectMessage([&] { gray->GetScaledBlackDIB(2); }, needs1);
  ExpectMessage([&] { gray->GetQuarterResolutionBlackDIB(); }, needs1);
  ExpectMessage([&] { gray->GetSmallBlackDIB(); }, needs1);
}

// ---- Voronoi --------------------------------------------------------------------------

TEST(Voronoi, DistanceToTheNearestBlackPixel) {
  auto page = MonoPage(100, 100, {Rect(50, 50, 50, 50)});
  // -1 asks for the distance to black pixels; the next test passes a pixel value instead.
  auto v = page->Voronoi(10, -1);
  ASSERT_EQ(v->PixelFormat(), vcl::pf8bit);
  EXPECT_EQ(v->GetPixelValue(50, 50), 0);
  EXPECT_EQ(v->GetPixelValue(53, 54), 5);
  EXPECT_EQ(v->GetPixelValue(51, 51), 1);  // Round(1.414)
  EXPECT_EQ(v->GetPixelValue(60, 60), 14);  // corner of the square: Round(14.14)
  EXPECT_EQ(v->GetPixelValue(50, 70), 255);
  // (61,50) is only 11 away, nearer than (60,60), yet it stays 255: the search covers a square of
  // 10 pixels each way, not a circle.
  EXPECT_EQ(v->GetPixelValue(61, 50), 255);
  EXPECT_EQ(v->GetPaletteEntry(7).rgbRed, 7);
}

TEST(Voronoi, ChosenValueAndLargeRadius) {
  // Distance to the white pixels (value 1) of a page black on its left half.
  auto page = MonoPage(400, 3, {Rect(0, 0, 199, 2)});
  auto v = page->Voronoi(300, 1);
  EXPECT_EQ(v->GetPixelValue(200, 1), 0);
  EXPECT_EQ(v->GetPixelValue(199, 1), 1);
  EXPECT_EQ(v->GetPixelValue(0, 1), 200);
  // 2 x 300^2 caps the search: farther than 255 stays 255.
  auto far = MonoPage(600, 1, {Rect(0, 0, 599, 0)});
  far->SetPixelValue(599, 0, 1);
  auto f = far->Voronoi(300, 1);
  EXPECT_EQ(f->GetPixelValue(599 - 254, 0), 254);
  // 256 columns is within the radius of 300 but does not fit in 8 bits. Since 255 also stands for
  // nothing found, the two cases look the same in the result.
  EXPECT_EQ(f->GetPixelValue(599 - 256, 0), 255);
  EXPECT_EQ(f->GetPixelValue(0, 0), 255);
  // 2 x 40000^2 = 3200000000 is above the largest signed 32-bit integer, 2147483647, so the call
  // raises instead of wrapping round.
  EXPECT_THROW(page->Voronoi(40000, 1), EIntOverflow);
}

// ---- Scale to gray ------------------------------------------------------------------

TEST(ScaleToGray, FiveLevelsFromTwoByTwoBlocks) {
  // White pixels (value 1) per 2 x 2 block: 0, 1, 2, 3, 4.
  auto page = Mono({
      "##.#......",
      "######.#..",
  });
  auto g = page->GetScaleToGrayDIB(50, 5);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->PixelFormat(), vcl::pf4bit);
  EXPECT_EQ(g->Width(), 5u);
  EXPECT_EQ(g->Height(), 1u);
  EXPECT_EQ(PixelList(*g), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  // The step is 256 / 4 = 64; the last entry would come to 256 and is held at 255.
  const int grays[] = {0, 64, 128, 192, 255};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g->GetPaletteEntry(i).rgbRed, grays[i]) << i;
}

TEST(ScaleToGray, QuarterSizeSixteenLevels) {
  // At 25 percent one gray pixel stands for 4 x 4 page pixels. The small square at (200,200) lies
  // in block (50,50) and leaves 12 of its 16 pixels white.
  auto page = MonoPage(1000, 800, {Rect(0, 0, 99, 99), Rect(200, 200, 201, 201)});
  page->SetXResolution(300);
  auto g = page->GetScaleToGrayDIB(25, 16);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->PixelFormat(), vcl::pf4bit);
  EXPECT_EQ(g->Width(), 250u);
  EXPECT_EQ(g->Height(), 200u);
  // The resolution is carried over unscaled, although the image is a quarter as wide.
  EXPECT_EQ(g->XResolution(), 300);
  EXPECT_EQ(g->GetPixelValue(0, 0), 0);     // all black
  EXPECT_EQ(g->GetPixelValue(100, 100), 15);  // all white
  // 12 white of 16: first i with 12 <= (i + 1) -> 11.
  EXPECT_EQ(g->GetPixelValue(50, 50), 11);
}

TEST(ScaleToGray, FullSizeGivesOnlyTheTwoEndLevels) {
  auto page = MonoPage(30, 20, {Rect(3, 3, 10, 12)});
  auto g = page->GetScaleToGrayDIB(100, 40);
  ASSERT_NE(g, nullptr);
  // 40 levels do not fit in the 16 entries of a 4-bit palette, so the result is 8-bit.
  EXPECT_EQ(g->PixelFormat(), vcl::pf8bit);
  // At full size a block is a single pixel, either black or white, so only levels 0 and 39 can
  // occur.
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) EXPECT_EQ(g->GetPixelValue(x, y), page->GetPixelValue(x, y) ? 39 : 0);
  // Entries past the levels keep the ramp.
  EXPECT_EQ(g->GetPaletteEntry(39).rgbRed, std::min(255, 39 * (256 / 39)));
  // Entry 39 above is 39 x 6 = 234, because 256 / 39 is cut to 6. Entry 100 is not a level and
  // simply holds its own index.
  EXPECT_EQ(g->GetPaletteEntry(100).rgbRed, 100);
}

TEST(ScaleToGray, ClampsZoomAndLevels) {
  auto page = MonoPage(1000, 500);
  auto g = page->GetScaleToGrayDIB(0.5, 2);  // acts as zoom 1 and 4 levels
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->Width(), 10u);
  EXPECT_EQ(g->Height(), 5u);
  // Four levels run from 0 to 3, so white is 3. The palette step is 256 / 3 = 85, which gives 85
  // for entry 1 and 3 x 85 = 255 for entry 3.
  EXPECT_EQ(g->GetPixelValue(3, 3), 3);
  EXPECT_EQ(g->GetPaletteEntry(3).rgbRed, 255);
  EXPECT_EQ(g->GetPaletteEntry(1).rgbRed, 85);
  auto big = page->GetScaleToGrayDIB(250, 300);  // zoom 100, 256 levels
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(big->Width(), 1000u);
  EXPECT_EQ(big->GetPixelValue(0, 0), 255);
}

TEST(ScaleToGray, WhiteFirstPaletteKeepsThePolarity) {
  // Index 0 white: the count is of black pixels and the palette runs down.
  auto page = Mono({"##..", "#..."}, true);
  auto g = page->GetScaleToGrayDIB(50, 5);
  ASSERT_NE(g, nullptr);
  // The left block holds three black pixels and the right one none, so here a higher index means
  // more ink.
  EXPECT_EQ(PixelList(*g), (std::vector<int32_t>{3, 0}));
  // The ramp value 3 x 64 = 192 is taken from 255, which leaves 63, a dark gray for a block that
  // is three quarters black.
  EXPECT_EQ(g->GetPaletteEntry(3).rgbRed, 255 - 192);
  EXPECT_EQ(g->GetPaletteEntry(0).rgbRed, 255);
}

TEST(ScaleToGray, RefusesOtherDepths) {
  ExpectMessage([] { Gray(8, 8, [](int, int) { return 0; })->GetScaleToGrayDIB(50, 16); },
                "This operation requires 1 bit per pixel bitmap !");
}

}  // namespace
