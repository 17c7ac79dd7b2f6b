#include <gtest/gtest.h>

#include "ImageFixtures.h"
#include "analysis/blob_fixtures.h"

namespace {

using namespace fixtures;
using newvcl32::TDIB;
using vcl::EIntOverflow;
using vcl::Rect;
using vcl::TPoint;

// ---- Dominant colour ----------------------------------------------------------

struct ColourCase {
  uint32_t r, g, b;
  int t;
  const char* name;
};

TEST(DominantPrimaryColor, UniformImages) {
  const ColourCase cases[] = {
      {255, 0, 0, 50, "RED"},       {0, 255, 0, 50, "GREEN"},    {0, 0, 255, 50, "BLUE"},
      {255, 128, 0, 50, "NONE"},    {128, 128, 128, 50, "NONE"}, {255, 0, 0, -5, "RED"},
      {255, 0, 0, 300, "NONE"},     {30, 10, 10, -5, "RED"},     {0, 0, 0, 0, "NONE"},
  };
  for (const auto& c : cases) {
    auto img = Image(20, 10, vcl::pf24bit, int32_t(Rgb(c.r, c.g, c.b)));
    EXPECT_EQ(img->GetDominantPrimaryColor(c.t), c.name) << c.r << "," << c.g << "," << c.b << " T " << c.t;
  }
}

TEST(DominantPrimaryColor, SixtyGreenPixelsBeatTheRoundedRest) {
  // none = Round(9940 / 10000) = 1; green 60 > 1; cyan and yellow stay 0.
  auto img = Image(100, 100, vcl::pf24bit,
                   [](int x, int y) { return y == 0 && x < 60 ? Rgb(0, 255, 0) : Rgb(255, 255, 255); });
  EXPECT_EQ(img->GetDominantPrimaryColor(50), "GREEN");
}

TEST(DominantPrimaryColor, PaletteImagesReadTheirPalette) {
  auto img = Blank(8, 8, vcl::pf8bit);
  img->SetPaletteEntry(0, RGBQUAD{200, 10, 10, 0});  // blue, green, red
  EXPECT_EQ(img->GetDominantPrimaryColor(50), "BLUE");
}

TEST(DominantPrimaryColor, SixteenBitPixelsAreDecodedFromTheirWord) {
  // 5-5-5 words: red in bits 10-14, blue in bits 0-4.
  EXPECT_EQ(Image(6, 4, vcl::pf16bit, 0x7C00)->GetDominantPrimaryColor(50), "RED");
  EXPECT_EQ(Image(6, 4, vcl::pf16bit, 0x001F)->GetDominantPrimaryColor(50), "BLUE");
  EXPECT_EQ(Image(6, 4, vcl::pf15bit, 0x03FF)->GetDominantPrimaryColor(50), "CYAN");
}

TEST(DominantRGBColor, MeanOfEachChannel) {
  // Half (10, 20, 30), half (11, 20, 40): red 10.5 -> 10 (half to even), blue 35.
  auto img = Image(4, 2, vcl::pf24bit, [](int x, int) { return x < 2 ? Rgb(10, 20, 30) : Rgb(11, 20, 40); });
  EXPECT_EQ(img->GetDominantRGBColor(), 10 + 20 * 256 + 35 * 65536);
  auto mono = MonoPage(4, 4);
  EXPECT_EQ(mono->GetDominantRGBColor(), 0xFFFFFF);
}

// ---- Pixel-match search --------------------------------------------------------

std::unique_ptr<TDIB> Scene() {
  return MonoPage(120, 90, {Rect(40, 30, 47, 33), Rect(44, 34, 45, 45), Rect(52, 38, 55, 41), Rect(90, 10, 99, 12)});
}

TEST(FindTargetByPixelMatch, FindsTheCutOutWindow) {
  auto page = Scene();
  auto target = page->GetSubImage(Rect(40, 30, 59, 49), false);
  double similarity = -1;
  const TPoint p = page->FindTargetByPixelMatch(*target, Rect(0, 0, 119, 89), 80, similarity);
  EXPECT_EQ(p.X, 40);
  EXPECT_EQ(p.Y, 30);
  EXPECT_DOUBLE_EQ(similarity, 100.0);
  // Three changed pixels, one of them in the last, partly used byte of a row.
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{9, 7}, std::pair{19, 19}})
    target->InvertPixelValue(x, y);
  const TPoint q = page->FindTargetByPixelMatch(*target, Rect(0, 0, 119, 89), 80, similarity);
  EXPECT_EQ(q.X, 40);
  EXPECT_EQ(q.Y, 30);
  EXPECT_DOUBLE_EQ(similarity, 100.0 - 300.0 / 400);
  // The same search on 8-bit copies compares pixel by pixel.
  auto grayPage = Gray(120, 90, [&](int x, int y) { return page->GetPixelValue(x, y) * 255; });
  auto grayTarget = Gray(20, 20, [&](int x, int y) { return target->GetPixelValue(x, y) * 255; });
  double graySimilarity = 0;
  const TPoint g = grayPage->FindTargetByPixelMatch(*grayTarget, Rect(0, 0, 119, 89), 80, graySimilarity);
  EXPECT_EQ(g.X, 40);
  EXPECT_EQ(g.Y, 30);
  EXPECT_DOUBLE_EQ(graySimilarity, similarity);
}

TEST(FindTargetByPixelMatch, EqualMatchesGoToTheOneNearestTheCentre) {
  // Two identical marks; the search area 0..59 x 0..39 centres a 6 x 6
  // target at (27, 17): the mark at (30, 20) is nearer than the one at (5, 5).
  auto page = MonoPage(60, 40, {Rect(5, 5, 8, 8), Rect(30, 20, 33, 23)});
  auto target = MonoPage(6, 6, {Rect(1, 1, 4, 4)});
  double similarity = 0;
  const TPoint p = page->FindTargetByPixelMatch(*target, Rect(0, 0, 59, 39), 0, similarity);
  EXPECT_EQ(p.X, 29);
  EXPECT_EQ(p.Y, 19);
  EXPECT_DOUBLE_EQ(similarity, 100.0);
  // A search area far larger than the image tries only windows touching it.
  const TPoint q = page->FindTargetByPixelMatch(*target, Rect(-50, -50, 5000, 5000), 0, similarity);
  EXPECT_EQ(q.X, 29);
  EXPECT_EQ(q.Y, 19);
}

TEST(FindTargetByPixelMatch, WindowsReachingPastTheEdgeCountOutsidePixelsAsMismatches) {
  // The mark sits in the top-left corner; the best window starts at (-1, -1)
  // and misses its outside column and row: 11 of 36 pixels.
  auto page = MonoPage(30, 30, {Rect(0, 0, 3, 3)});
  auto target = MonoPage(6, 6, {Rect(1, 1, 4, 4)});
  double similarity = 0;
  const TPoint p = page->FindTargetByPixelMatch(*target, Rect(-1, -1, -1, -1), 0, similarity);
  EXPECT_EQ(p.X, -1);
  EXPECT_EQ(p.Y, -1);
  EXPECT_DOUBLE_EQ(similarity, 100.0 - 1100.0 / 36);
}

TEST(FindTargetByPixelMatch, FilterRejectingEverythingLeavesTheCentre) {
  // A white page holds no window with the target's 16 black pixels at 100 %.
  auto page = MonoPage(40, 30);
  auto target = MonoPage(6, 6, {Rect(1, 1, 4, 4)});
  double similarity = 5;
  const TPoint p = page->FindTargetByPixelMatch(*target, Rect(0, 0, 39, 29), 100, similarity);
  EXPECT_EQ(p.X, 17);
  EXPECT_EQ(p.Y, 12);
  EXPECT_EQ(similarity, 0.0);
}

// ---- Correlation search --------------------------------------------------------

TEST(FindTargetByCorrelation, FindsTheCutOutWindowOffTheCoarseGrid) {
  // A dark box with a lighter spot; the target is cut at the odd position
  // (29, 19), which the coarse pass skips and the refinement reaches.
  auto page = Gray(80, 60, [](int x, int y) {
    if (x >= 35 && x <= 36 && y >= 24 && y <= 25) return 120;
    return x >= 31 && x <= 42 && y >= 21 && y <= 30 ? 40 : 220;
  });
  auto target = page->GetSubImage(Rect(29, 19, 46, 34), false);
  double similarity = 0;
  const TPoint p = page->FindTargetByCorrelation(*target, Rect(0, 0, 79, 59), 0, similarity);
  EXPECT_EQ(p.X, 29);
  EXPECT_EQ(p.Y, 19);
  EXPECT_NEAR(similarity, 100.0, 1e-9);
}

TEST(FindTargetByCorrelation, NeverTriesAWindowOnTheLastColumnOrRow) {
  // The mark's only exact place, (25, 6), ends on the receiver's last column.
  auto page = Gray(30, 20, [](int x, int y) { return x >= 27 && y >= 7 && y <= 10 ? 0 : 255; });
  auto target = Gray(5, 6, [](int x, int y) { return x >= 2 && y >= 1 && y <= 4 ? 0 : 255; });
  double similarity = 0;
  const TPoint p = page->FindTargetByCorrelation(*target, Rect(0, 0, 29, 19), 0, similarity);
  EXPECT_LE(p.X, 24);
  EXPECT_GT(similarity, 0.0);
  EXPECT_LT(similarity, 100.0);
}

TEST(FindTargetByCorrelation, NoPositiveCorrelationLeavesTheCentre) {
  auto page = Gray(40, 30, [](int, int) { return 255; });
  auto target = Gray(6, 4, [](int x, int) { return x * 40; });
  double similarity = 7;
  const TPoint p = page->FindTargetByCorrelation(*target, Rect(0, 0, 39, 29), 0, similarity);
  EXPECT_EQ(p.X, 17);
  EXPECT_EQ(p.Y, 13);
  EXPECT_EQ(similarity, 0.0);
}

// ---- Exclusive-or alignment ----------------------------------------------------

TEST(FindOffsetXor, ShiftOfASameSizeImage) {
  auto target = MonoPage(64, 40, {Rect(20, 10, 30, 25), Rect(40, 5, 42, 30)});
  auto moved = MonoPage(64, 40, {Rect(17, 10, 27, 25), Rect(37, 5, 39, 30)});
  const TPoint p = moved->FindOffsetXor(*target, 10, 10);
  EXPECT_EQ(p.X, 3);
  EXPECT_EQ(p.Y, 0);
}

TEST(FindOffsetXor, PlacementOfASmallerTarget) {
  auto page = MonoPage(50, 30, {Rect(11, 7, 25, 9), Rect(13, 10, 14, 20)});
  auto target = page->GetSubImage(Rect(9, 5, 29, 22), false);
  const TPoint p = page->FindOffsetXor(*target, 0, 0);
  EXPECT_EQ(p.X, 9);
  EXPECT_EQ(p.Y, 5);
}

TEST(FindOffsetXor, SizesAndFormats) {
  auto page = MonoPage(20, 20);
  auto wide = MonoPage(21, 10);
  EXPECT_THROW(page->FindOffsetXor(*wide, 2, 2), EIntOverflow);
  auto tallOnly = MonoPage(20, 10);  // as wide, lower: no search
  const TPoint p = page->FindOffsetXor(*tallOnly, 2, 2);
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, 0);
  auto gray = Gray(20, 20, [](int, int) { return 0; });
  ExpectMessage([&] { gray->FindOffsetXor(*tallOnly, 2, 2); }, "This operation requires 1 bit per pixel bitmap !");
  ExpectMessage([&] { page->FindOffsetXor(*gray, 2, 2); }, "This operation requires 1 bit per pixel bitmap !");
}

// ---- Geometric moment ------------------------------------------------------------

TEST(CalcGeometricMoment, Orders) {
  auto page = MonoPage(10, 6, {Rect(0, 0, 9, 1)});  // 40 white pixels (value 1) in rows 2..5
  EXPECT_EQ(page->CalcGeometricMoment(0, 0), 40.0L);
  EXPECT_EQ(page->CalcGeometricMoment(1, 0), 4.0L * 45);
  EXPECT_EQ(page->CalcGeometricMoment(0, 1), 10.0L * (2 + 3 + 4 + 5));
  auto gray = Gray({{1, 2}, {3, 4}});
  EXPECT_EQ(gray->CalcGeometricMoment(1, 1), 4.0L);
  EXPECT_EQ(gray->CalcGeometricMoment(0, 2), 3.0L + 4.0L);
  EXPECT_THROW(gray->CalcGeometricMoment(-1, 0), vcl::EZeroDivide);
}

}  // namespace
