// Ghost removal: repainting weak regions, single pixels and regions of
// similar gray of a thresholded image from the gray image it came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::Block;
using fixtures::ExpectMessage;
using fixtures::Gray;

namespace {

const char* const kMismatch = "Images size/depth mismatch!";
const char* const kSameSize = "This operation requires same size bitmaps !";

// The 1-bit image of a gray one: black where the level is below t.
std::unique_ptr<TDIB> Thresholded(const TDIB& gray, int32_t t) {
  auto d = fixtures::MonoPage(int32_t(gray.Width()), int32_t(gray.Height()));
  for (int32_t y = 0; y < int32_t(gray.Height()); ++y)
    for (int32_t x = 0; x < int32_t(gray.Width()); ++x)
      if (gray.GetPixelValue(x, y) < t) d->SetPixelValue(x, y, d->GetBlackValue());
  return d;
}

int32_t BlackIn(const TDIB& d, const TRect& r) {
  int32_t n = 0;
  for (int32_t y = r.Top; y <= r.Bottom; ++y)
    for (int32_t x = r.Left; x <= r.Right; ++x) n += d.GetPixelValue(x, y) == d.GetBlackValue();
  return n;
}

bool In(const TRect& r, int32_t x, int32_t y) { return x >= r.Left && x <= r.Right && y >= r.Top && y <= r.Bottom; }

// A 60 x 40 page of level 200 with a faint stroke (level 188) and a solid
// character (level 20); both come out black at threshold 195.
const TRect kFaint{5, 10, 25, 14};
const TRect kSolid{35, 10, 50, 30};
std::unique_ptr<TDIB> GhostPage(const TRect& faint = kFaint) {
  return Gray(60, 40, [&](int32_t x, int32_t y) { return In(faint, x, y) ? 188 : In(kSolid, x, y) ? 20 : 200; });
}

}  // namespace

// ---- RemoveGhost -------------------------------------------------------------------

TEST(RemoveGhost, RefusesMismatchedImagesBeforeChanging) {
  auto gray = GhostPage();
  auto mono = Thresholded(*gray, 195);
  const auto before = Block(*mono);
  auto small = Gray(59, 40, [](int32_t, int32_t) { return 200; });
  ExpectMessage([&] { mono->RemoveGhost(*small, 30, true, true, false); }, kMismatch);
  ExpectMessage([&] { mono->RemoveGhost(*mono, 30, true, true, false); }, kMismatch);
  ExpectMessage([&] { gray->RemoveGhost(*gray, 30, true, true, false); }, kMismatch);
  EXPECT_EQ(Block(*mono), before);
}

TEST(RemoveGhost, FaintStrokeGoesAndSolidCharacterStays) {
  auto gray = GhostPage();
  auto mono = Thresholded(*gray, 195);
  mono->RemoveGhost(*gray, 30, true, false, false);
  EXPECT_EQ(BlackIn(*mono, kFaint), 0);
  EXPECT_EQ(BlackIn(*mono, kSolid), 16 * 21);
  EXPECT_EQ(BlackIn(*mono, mono->ImageRect()), 16 * 21);
}

TEST(RemoveGhost, WeakRegionsAtEveryImageEdgeAreRepaintedWhole) {
  for (const TRect& faint : {Rect(0, 0, 20, 4), Rect(0, 30, 4, 39), Rect(50, 0, 59, 3), Rect(5, 36, 30, 39)}) {
    auto gray = GhostPage(faint);
    auto mono = Thresholded(*gray, 195);
    mono->RemoveGhost(*gray, 30, true, false, false);
    EXPECT_EQ(BlackIn(*mono, faint), 0) << faint.Left << "," << faint.Top;
    EXPECT_EQ(BlackIn(*mono, kSolid), 16 * 21);
  }
}

TEST(RemoveGhost, WeakWhiteHoleBecomesBlackWhole) {
  // A black page (level 30) with a slightly lighter hole that came out white.
  const TRect hole{20, 10, 32, 22};
  auto gray = Gray(50, 35, [&](int32_t x, int32_t y) { return In(hole, x, y) ? 42 : 30; });
  auto mono = Thresholded(*gray, 40);
  ASSERT_EQ(BlackIn(*mono, hole), 0);
  mono->RemoveGhost(*gray, 30, false, true, false);
  EXPECT_EQ(BlackIn(*mono, mono->ImageRect()), 50 * 35);
}

TEST(RemoveGhost, OneKindRepaintsInTheOtherColourWeighedOrNot) {
  // A dark page (level 30) with a slightly lighter hole (42) that came out
  // white. Weighing by gray would keep the hole white and the page black;
  // a pass over one colour repaints in the other all the same.
  const TRect hole{20, 10, 32, 22};
  auto gray = Gray(50, 35, [&](int32_t x, int32_t y) { return In(hole, x, y) ? 42 : 30; });
  for (bool whighted : {false, true}) {
    auto holeOnly = Thresholded(*gray, 40);
    holeOnly->RemoveGhost(*gray, 30, false, true, whighted);
    EXPECT_EQ(BlackIn(*holeOnly, holeOnly->ImageRect()), 50 * 35) << whighted;
    auto pageOnly = Thresholded(*gray, 40);
    pageOnly->RemoveGhost(*gray, 30, true, false, whighted);
    EXPECT_EQ(BlackIn(*pageOnly, pageOnly->ImageRect()), 0) << whighted;
  }
}

TEST(RemoveGhost, NeitherKindChangesNothing) {
  auto gray = GhostPage();
  auto mono = Thresholded(*gray, 195);
  const auto before = Block(*mono);
  mono->RemoveGhost(*gray, 255, false, false, true);
  EXPECT_EQ(Block(*mono), before);
}

TEST(RemoveGhost, WeighedRepaintsByTheGrayOfTheRegion) {
  // Left half dark (40), right half light (210). A white speck region of
  // dark gray in the left half and a black region of light gray in the
  // right half: with weighing both take the colour of their gray.
  const TRect darkWhite{8, 8, 16, 16}, lightBlack{40, 8, 50, 16};
  auto gray = Gray(60, 30, [&](int32_t x, int32_t y) {
    if (In(darkWhite, x, y)) return 48;
    if (In(lightBlack, x, y)) return 202;
    if (y == 25 && x < 30) return 60;  // puts Otsu's level above the hole's gray
    return x < 30 ? 40 : 210;
  });
  auto mono = Thresholded(*gray, 128);
  for (int32_t y = darkWhite.Top; y <= darkWhite.Bottom; ++y)
    for (int32_t x = darkWhite.Left; x <= darkWhite.Right; ++x) mono->SetPixelValue(x, y, mono->GetWhiteValue());
  for (int32_t y = lightBlack.Top; y <= lightBlack.Bottom; ++y)
    for (int32_t x = lightBlack.Left; x <= lightBlack.Right; ++x) mono->SetPixelValue(x, y, mono->GetBlackValue());
  mono->RemoveGhost(*gray, 30, true, true, true);
  auto expected = Thresholded(*gray, 128);
  EXPECT_EQ(fixtures::Rows(*mono, mono->GetBlackValue()), fixtures::Rows(*expected, 0));
}

TEST(RemoveGhost, NegativeThresholdTakesOtsuOfTheSmoothedSobelMagnitudes) {
  auto gray = GhostPage();
  TDIB smooth, magnitude;
  smooth.New(60, 40, pf8bit, 300, 300);
  magnitude.New(60, 40, pf8bit, 300, 300);
  gray->CalcMeanArea8Bit(smooth, 3, 3);
  smooth.Sobel(&magnitude, nullptr, nullptr);
  const int32_t otsu = OtsuThreshold(magnitude.CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  auto a = Thresholded(*gray, 195), b = Thresholded(*gray, 195);
  a->RemoveGhost(*gray, -1, true, true, true);
  b->RemoveGhost(*gray, otsu, true, true, true);
  EXPECT_EQ(Block(*a), Block(*b));
}

// ---- RemoveGhostPixels --------------------------------------------------------------

TEST(RemoveGhostPixels, OneColourImageChangesNothing) {
  auto gray = Gray(20, 20, [](int32_t x, int32_t y) { return fixtures::Noise(x, y); });
  for (int32_t threshold : {0, 10, 256}) {
    auto mono = fixtures::MonoPage(20, 20);
    const auto before = Block(*mono);
    EXPECT_EQ(mono->RemoveGhostPixels(*gray, threshold), 0);
    EXPECT_EQ(Block(*mono), before);
  }
}

TEST(RemoveGhostPixels, PixelsTakeTheirMostSimilarNeighboursValueOnce) {
  // Left half 50 (black), right half 200 (white); pixel (3, 3) came out
  // white. Its first neighbour of equal gray, (2, 2), is black; and (4, 4)
  // finds (3, 3) first, which the frozen copy still holds white.
  auto gray = Gray(12, 8, [](int32_t x, int32_t) { return x < 6 ? 50 : 200; });
  auto mono = Thresholded(*gray, 128);
  mono->SetPixelValue(3, 3, mono->GetWhiteValue());
  EXPECT_EQ(mono->RemoveGhostPixels(*gray, 10), 2);
  auto expected = Thresholded(*gray, 128);
  expected->SetPixelValue(4, 4, expected->GetWhiteValue());
  EXPECT_EQ(Block(*mono), Block(*expected));
}

TEST(RemoveGhostPixels, ThresholdZeroTakesOtsuOfTheNeighbourDifferences) {
  auto gray = Gray(30, 30, [](int32_t x, int32_t y) { return (x / 5 + y / 7) % 2 ? 60 + x : 180 - y; });
  auto a = Thresholded(*gray, 120), b = Thresholded(*gray, 120);
  a->SetPixelValue(10, 10, a->GetWhiteValue());
  b->SetPixelValue(10, 10, b->GetWhiteValue());
  const int32_t otsu = OtsuThreshold(gray->CalcDeltaHisto(ctStrong), 0);
  EXPECT_EQ(a->RemoveGhostPixels(*gray, 0), b->RemoveGhostPixels(*gray, otsu));
  EXPECT_EQ(Block(*a), Block(*b));
}

TEST(RemoveGhostPixels, RefusesAGrayImageOfAnotherSize) {
  auto gray = Gray(12, 8, [](int32_t, int32_t) { return 50; });
  auto mono = fixtures::MonoPage(12, 9);
  ExpectMessage([&] { mono->RemoveGhostPixels(*gray, 10); }, kSameSize);
}

TEST(RemoveGhostPixels, TinyImageEnds) {
  // Only pixels with eight neighbours are judged: none at widths 1 and 2. At
  // width 3 the middle pixel's first neighbour of equal gray is the black
  // one above it. The pass limit (9 / 1000 pixel) rounds to none, so only
  // the pass that changes nothing ends the loop.
  const struct {
    int32_t w, changed;
    std::vector<std::string> after;
  } cases[] = {
      {1, 0, {"#", ".", "#"}},
      {2, 0, {"##", "..", "##"}},
      {3, 1, {"###", ".#.", "###"}},
  };
  for (const auto& c : cases) {
    auto gray = Gray(c.w, 3, [](int32_t x, int32_t) { return x * 100; });
    auto mono = fixtures::Mono({std::string(size_t(c.w), '#'), std::string(size_t(c.w), '.'), std::string(size_t(c.w), '#')});
    EXPECT_EQ(mono->RemoveGhostPixels(*gray, 255), c.changed) << c.w;
    EXPECT_EQ(fixtures::Rows(*mono, mono->GetBlackValue()), c.after) << c.w;
  }
}

// ---- RemoveGhost2 -------------------------------------------------------------------------

TEST(RemoveGhost2, RefusesWrongDepthAndSize) {
  auto gray = Gray(20, 20, [](int32_t, int32_t) { return 200; });
  ExpectMessage([&] { gray->RemoveGhost2(*gray, 30); }, "This operation requires 1 bit per pixel bitmap !");
  auto mono = fixtures::MonoPage(21, 20);
  const auto before = Block(*mono);
  ExpectMessage([&] { mono->RemoveGhost2(*gray, 30); }, kSameSize);
  EXPECT_EQ(Block(*mono), before);
}

TEST(RemoveGhost2, DarkRegionBecomesBlackAndItsSurroundingsWhite) {
  const TRect blob{8, 6, 10, 8};
  auto gray = Gray(20, 20, [&](int32_t x, int32_t y) { return In(blob, x, y) ? 50 : 200; });
  auto mono = fixtures::MonoPage(20, 20, {Rect(0, 15, 19, 19)});  // black where the gray is light
  mono->RemoveGhost2(*gray, 30);
  EXPECT_EQ(fixtures::Rows(*mono, mono->GetBlackValue()), fixtures::Rows(*Thresholded(*gray, 128), 0));
}

TEST(RemoveGhost2, RegionsGrowAtMostTo2500Points) {
  // A dark page with one light pixel in the corner. Under the cap the dark
  // region stands out from the light pixel and turns black; above it, the
  // pieces border each other at the same gray and stay as they were.
  for (const auto& [w, h, black] : {std::tuple{48, 50, true}, std::tuple{60, 60, false}}) {
    auto gray = Gray(w, h, [w = w, h = h](int32_t x, int32_t y) { return x == w - 1 && y == h - 1 ? 200 : 50; });
    auto mono = fixtures::MonoPage(w, h);
    mono->RemoveGhost2(*gray, 30);
    EXPECT_EQ(BlackIn(*mono, mono->ImageRect()), black ? w * h - 1 : 0) << w;
  }
}

TEST(RemoveGhost2, NegativeThresholdComesFromTheNeighbourDifferences) {
  // 100 x 100: limits over the bins holding more than 2 differences; the
  // threshold is an eighth of their span unless Otsu's level is lower.
  auto gray = Gray(100, 100, [](int32_t x, int32_t y) {
    return (x - 50) * (x - 50) + (y - 40) * (y - 40) < 100 ? 30 : 150 + fixtures::Noise(x, y) % 40;
  });
  THistoValues histo{};
  gray->CalcDeltaHistoStrong(histo);
  int32_t low = 0, high = 0;
  FindHistoLimits(histo, 2, low, high);
  const int32_t expected = std::min((high - low) / 8, OtsuThreshold(histo, 0));
  ASSERT_GT(expected, 0);
  auto a = fixtures::MonoPage(100, 100), b = fixtures::MonoPage(100, 100);
  a->RemoveGhost2(*gray, -1);
  b->RemoveGhost2(*gray, expected);
  EXPECT_EQ(Block(*a), Block(*b));
  auto c = fixtures::MonoPage(100, 100);
  c->RemoveGhost2(*gray, expected + 1);
  EXPECT_NE(Block(*a), Block(*c));
}

TEST(RemoveGhost2, RegionCoveringTheWholeImageIsSkipped) {
  auto mono = fixtures::Mono({"#.#.", ".#.#", "#.#."});
  auto g = Gray(4, 3, [](int32_t, int32_t) { return 90; });
  const auto before = Block(*mono);
  mono->RemoveGhost2(*g, 30);
  EXPECT_EQ(Block(*mono), before);
}
