/*
 * Draws black discs as punch holes on synthetic pages and checks which of them RemovePunchHoles
 * and RemovePunchHolesOld paint over, and what they return. The first argument is a bit set of
 * page sides (1 left, 2 top, 4 right) and the second a bit set of hole patterns, with 0 for
 * painting whatever is found. The result is the pattern that held, or 0. The last tests compare
 * HoleMatchPercentage, the score of a square against an ideal disc, with a plain pixel count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/blob_fixtures.h"

using namespace newvcl32;
using fixtures::Block;
using fixtures::ExpectMessage;
using fixtures::MonoPage;

namespace {

// At 100 dpi an inch value times 100 is its pixel position, so 3.15 inches are 315 pixels.
constexpr int32_t kDpi = 100;

// A disc of radius r around (cx, cy), pixels with dx² + dy² <= r².
void Disc(TDIB& d, int32_t cx, int32_t cy, int32_t r, int32_t value) {
  // The box is 2r + 1 pixels wide: r = 12 gives 25 pixels, which is 0.25 inch at kDpi.
  for (int32_t y = cy - r; y <= cy + r; ++y)
    for (int32_t x = cx - r; x <= cx + r; ++x)
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) d.SetPixelValueSafe(x, y, value);
}

// Right and Bottom belong to the rectangle, hence the <= in both loops. The rectangle is clipped
// to the image first, so it may reach past the edges. Black is looked up from the image, not
// assumed to be 0.
int32_t BlackIn(const TDIB& d, const TRect& r) {
  int32_t n = 0;
  for (int32_t y = std::max(r.Top, 0); y <= std::min(r.Bottom, int32_t(d.Height()) - 1); ++y)
    for (int32_t x = std::max(r.Left, 0); x <= std::min(r.Right, int32_t(d.Width()) - 1); ++x)
      n += d.GetPixelValue(x, y) == d.GetBlackValue();
  return n;
}

TRect Around(int32_t cx, int32_t cy, int32_t r) { return Rect(cx - r, cy - r, cx + r, cy + r); }

// A 1-bit page at 100 dpi, 2.5 x 10 inches, with holes of 0.25 inch along
// the left edge at the given heights (inches) and a text block in the middle.
struct HolePage {
  // The holes span x = 18 to 42 and so lie inside the 60-pixel strip that a border distance of 0.6
  // inch gives. The text starts at x = 100, outside that strip, and must survive each run.
  std::unique_ptr<TDIB> Page;
  std::vector<int32_t> Ys;
  static constexpr int32_t kX = 30, kR = 12;
  static constexpr TRect kText{100, 100, 200, 120};
  explicit HolePage(const std::vector<double>& inches, int32_t w = 250, int32_t h = 1000) {
    Page = MonoPage(w, h, {kText});
    Page->SetXResolution(kDpi);
    Page->SetYResolution(kDpi);
    for (double in : inches) {
      // The conversion truncates. Ys keeps the centre that was really drawn, so later checks look
      // at the same pixels as Disc wrote.
      Ys.push_back(int32_t(in * kDpi));
      Disc(*Page, kX, Ys.back(), kR, Page->GetBlackValue());
    }
  }
  // Counts over the disc's bounding square; 0 means that hole i has been painted over completely.
  int32_t HoleBlack(size_t i) const { return BlackIn(*Page, Around(kX, Ys[i], kR)); }
  // Searches the left side, 0.6 inch deep, for diameters from 0.2 to 0.3 inch. That is 20 to 30
  // pixels, with the 25-pixel holes in the middle of the range.
  int32_t Run(int32_t style) { return Page->RemovePunchHoles(1, style, 0.6, 0.2, 0.3, 20); }
};

}  // namespace

// ---- Patterns and styles ---------------------------------------------------------

struct StyleCase {
  const char* Name;
  std::vector<double> Holes;  // inches from the top
  int32_t Style;
  int32_t Result;
  // Runs parallel to Holes: entry i tells whether hole i must be gone, so both vectors need the
  // same length.
  std::vector<bool> Painted;
};

class PunchHoleStyles : public ::testing::TestWithParam<StyleCase> {};

// Both variants must agree on each case. A page is built anew for each run because painting
// changes it. The return value alone is not enough: style 0 returns 0 although it paints, and a
// pattern that does not hold returns 0 as well, so the holes are checked one by one.
TEST_P(PunchHoleStyles, PaintsThePatternThatHolds) {
  const StyleCase& c = GetParam();
  for (bool old : {false, true}) {
    HolePage p(c.Holes);
    const int32_t result =
        old ? p.Page->RemovePunchHolesOld(1, c.Style, 0.6, 0.25) : p.Run(c.Style);
    EXPECT_EQ(result, c.Result) << (old ? "old" : "new");
    for (size_t i = 0; i < c.Holes.size(); ++i)
      EXPECT_EQ(p.HoleBlack(i) == 0, bool(c.Painted[i])) << (old ? "old " : "new ") << "hole " << i;
    // kText includes its last column and row, so it measures 200 - 100 + 1 by 120 - 100 + 1
    // pixels.
    EXPECT_EQ(BlackIn(*p.Page, HolePage::kText), 101 * 21) << "the text stays";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PunchHoleStyles,
    ::testing::Values(
        StyleCase{"Style0PaintsAll", {1.0, 2.0, 7.0}, 0, 0, {true, true, true}},
        StyleCase{"TwoHoles315", {1.0, 4.15}, 1, 1, {true, true}},
        StyleCase{"ThirdHoleSpoilsTwoAndFour", {1.0, 4.15, 7.3}, 1 | 2, 0, {false, false, false}},
        StyleCase{"ThreeHolesAreNotStyleTwo", {0.5, 3.65, 6.8}, 2, 0, {false, false, false}},
        StyleCase{"ThreeHoles425", {0.5, 4.75, 9.0}, 4, 4, {true, true, true}},
        StyleCase{"TwoHoles275", {1.0, 3.75}, 8 | 16, 8, {true, true}},
        StyleCase{"ThreeHoles275", {1.0, 3.75, 6.5}, 8 | 16, 16, {true, true, true}},
        StyleCase{"Bit4BlocksStyle8", {1.0, 1.8, 4.55}, 8, 0, {false, false, false}},
        StyleCase{"EightAndFour", {1.0, 1.8, 4.55}, 32, 32, {true, true, true}},
        StyleCase{"UnrequestedPatternStays", {1.0, 4.15}, 4, 0, {false, false}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(RemovePunchHoles, FourHolesInARowAreStyleTwo) {
  // Each 3.15 inches from the next: four holes with pattern bit 1.
  HolePage p({0.3, 3.45, 6.6, 9.75}, 250, 1000);
  // Both patterns are requested, yet the result is 2 alone and not 1 | 2: it names the pattern
  // that matched.
  EXPECT_EQ(p.Run(1 | 2), 2);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(p.HoleBlack(i), 0) << i;
}

TEST(RemovePunchHolesOld, ThinLinesAreCutOffTheHolesInTheStripOnly) {
  // A one-pixel vertical rule joins the two holes: erased from the copy
  // analysed, it stays on the page outside the painted holes.
  HolePage p({1.0, 4.15});
  p.Page->DrawLine(HolePage::kX, 50, HolePage::kX, 500, p.Page->GetBlackValue());
  EXPECT_EQ(p.Page->RemovePunchHolesOld(1, 1, 0.6, 0.25), 1);
  EXPECT_EQ(p.HoleBlack(0) + p.HoleBlack(1), 0);
  // The holes end at row 112 and begin again at row 403, so rows 150 to 360 hold nothing but the
  // rule: 360 - 150 + 1 = 211 pixels.
  EXPECT_EQ(BlackIn(*p.Page, Rect(HolePage::kX, 150, HolePage::kX, 360)), 211);
}

// ---- Sides, strips and formats --------------------------------------------------------

TEST(RemovePunchHoles, OnlyTheChosenSidesAreSearched) {
  // Two holes 3.15 inches apart along the top edge of a wide page.
  auto page = MonoPage(1000, 250);
  page->SetXResolution(kDpi);
  page->SetYResolution(kDpi);
  // Both discs cover rows 18 to 42, inside the 60-pixel strip at the top, and keep clear of the
  // strips along the other three sides.
  Disc(*page, 100, 30, 12, 0);
  Disc(*page, 415, 30, 12, 0);
  const auto before = Block(*page);
  // All sides but the top are searched first. The page must stay identical, so that the second
  // call starts from the same holes.
  EXPECT_EQ(page->RemovePunchHoles(1 | 4 | 8, 1, 0.6, 0.2, 0.3, 20), 0);
  EXPECT_EQ(Block(*page), before);
  EXPECT_EQ(page->RemovePunchHoles(2, 1, 0.6, 0.2, 0.3, 20), 1);
  EXPECT_EQ(BlackIn(*page, Around(100, 30, 12)) + BlackIn(*page, Around(415, 30, 12)), 0);
}

TEST(RemovePunchHoles, RightAndBottomStripsEndAtTheLastLine) {
  auto page = MonoPage(300, 1000);
  page->SetXResolution(kDpi);
  page->SetYResolution(kDpi);
  // The disc covers x = 258 to 282, and a 60-pixel strip on the right of a 300-pixel page starts
  // at 240. The page has no text, so after painting no black may be left anywhere.
  Disc(*page, 270, 100, 12, 0);
  Disc(*page, 270, 415, 12, 0);
  EXPECT_EQ(page->RemovePunchHoles(4, 1, 0.6, 0.2, 0.3, 20), 1);
  EXPECT_EQ(BlackIn(*page, page->ImageRect()), 0);
}

TEST(RemovePunchHoles, BorderDistanceBeyondThePageTakesTheWholeImage) {
  HolePage p({2.0});
  Disc(*p.Page, 150, 500, 12, 0);  // far from the left edge
  // 50 inches are 5000 pixels on a page 250 wide. The disc at x = 150, which a 0.6 inch strip
  // would miss, must then be found as well.
  p.Page->RemovePunchHoles(1, 0, 50.0, 0.2, 0.3, 20);
  EXPECT_EQ(BlackIn(*p.Page, Around(150, 500, 12)), 0);
  EXPECT_EQ(p.HoleBlack(0), 0);
}

TEST(RemovePunchHoles, GrayPageIsAnalysedBinarisedAndPaintedWithItsBackground) {
  auto page = fixtures::Image(pf8bit, 250, 1000, [](int32_t, int32_t) { return 230; });
  page->SetXResolution(kDpi);
  page->SetYResolution(kDpi);
  Disc(*page, 30, 100, 12, 40);
  Disc(*page, 30, 415, 12, 40);
  EXPECT_EQ(page->RemovePunchHoles(1, 1, 0.6, 0.2, 0.3, 20), 1);
  // Looks at the whole 25 x 25 square around each hole. The fill has to be the page's own 230; a
  // plain white of 255 would show as a patch.
  for (int32_t y : {100, 415})
    for (int32_t dy = -12; dy <= 12; ++dy)
      for (int32_t dx = -12; dx <= 12; ++dx) ASSERT_EQ(page->GetPixelValue(30 + dx, y + dy), 230);
}

TEST(RemovePunchHoles, DiametersInInchesOrPixelsScanTheSameRange) {
  // 300 dpi: 0.2 .. 0.3 inch is 60 .. 90 pixels. A 70-pixel disc is found,
  // a 50-pixel one is not.
  auto make = [] {
    auto page = MonoPage(300, 1500);
    Disc(*page, 100, 200, 35, 0);
    Disc(*page, 100, 1145, 35, 0);  // 3.15 inches lower
    Disc(*page, 100, 700, 25, 0);
    return page;
  };
  // The two calls differ in how the diameters are given: positive values are inches, negative ones
  // pixels. At 300 dpi 0.2 inch equals -60 and 0.3 equals -90, so both pages must end up the same.
  auto inches = make(), pixels = make();
  EXPECT_EQ(inches->RemovePunchHoles(1, 0, 0.6, 0.2, 0.3, 20), 0);
  EXPECT_EQ(pixels->RemovePunchHoles(1, 0, 0.6, -60, -90, 20), 0);
  EXPECT_EQ(Block(*inches), Block(*pixels));
  EXPECT_EQ(BlackIn(*inches, Around(100, 200, 35)), 0);
  // The small disc is compared with one on a fresh page, which shows that it was left whole and
  // not partly painted.
  EXPECT_EQ(BlackIn(*inches, Around(100, 700, 25)), BlackIn(*make(), Around(100, 700, 25)));
}

TEST(RemovePunchHoles, HoleAtTheImageEdgeIsPaintedInsideTheImage) {
  // Discs cut by the image's edges: the painted ellipses reach past the
  // image and only the pixels inside are written. The older variant takes
  // the components whole. The square search never covers the strip's first
  // row or column, and a disc cut by the edge loses part of its white ring,
  // so the best square may sit a pixel or two inside: a sliver may stay.
  for (bool old : {false, true}) {
    auto page = MonoPage(250, 420);
    page->SetXResolution(kDpi);
    page->SetYResolution(kDpi);
    Disc(*page, 12, 12, 12, 0);
    Disc(*page, 237, 407, 12, 0);
    const int32_t result =
        old ? page->RemovePunchHolesOld(1 | 4, 0, 0.6, 0.25) : page->RemovePunchHoles(1 | 4, 0, 0.6, 0.2, 0.3, 20);
    EXPECT_EQ(result, 0);
    int32_t left = 0;
    for (int32_t y = 0; y < 420; ++y)
      for (int32_t x = 0; x < 250; ++x)
        if (page->GetPixelValue(x, y) == 0) {
          ++left;
          // What remains must lie within the outer four rows or columns: the page is 250 x 420, so
          // x from 246 and y from 416 count as edge.
          EXPECT_TRUE(x <= 3 || y <= 3 || x >= 246 || y >= 416) << x << "," << y;
        }
    // The older variant must leave nothing, the square search at most ten pixels for both discs
    // together.
    EXPECT_LE(left, old ? 0 : 10);
  }
}

// ---- Failures ------------------------------------------------------------------------------

TEST(RemovePunchHoles, RefusesBadResolutionAndDiameterBeforeChanging) {
  HolePage p({1.0, 4.15});
  const auto before = Block(*p.Page);
  p.Page->SetXResolution(0);
  ExpectMessage([&] { p.Run(0); }, "Invalid image resolution!");
  p.Page->SetXResolution(-kDpi);
  ExpectMessage([&] { p.Run(0); }, "Invalid image resolution!");
  p.Page->SetXResolution(kDpi);
  p.Page->SetYResolution(0);
  ExpectMessage([&] { p.Run(0); }, "Invalid image resolution!");
  p.Page->SetYResolution(kDpi);
  // The reference is taken after the resolution has been set back, so it describes the page
  // exactly as the diameter checks below receive it.
  const auto restored = Block(*p.Page);
  // 0.001 inch is a tenth of a pixel at 100 dpi, and -0.4 is four tenths of one. A diameter that
  // small is refused whether it is the minimum or the maximum.
  ExpectMessage([&] { p.Page->RemovePunchHoles(1, 0, 0.6, 0.001, 0.3, 20); }, "Invalid punch diameter size!");
  ExpectMessage([&] { p.Page->RemovePunchHoles(1, 0, 0.6, 0.2, 0.0, 20); }, "Invalid punch diameter size!");
  ExpectMessage([&] { p.Page->RemovePunchHoles(1, 0, 0.6, -0.4, -30, 20); }, "Invalid punch diameter size!");
  EXPECT_EQ(Block(*p.Page), restored);
  // Counts the first hole against a fresh page with a hole at the same height, to show that it is
  // still there in full.
  EXPECT_EQ(BlackIn(*p.Page, Around(HolePage::kX, p.Ys[0], HolePage::kR)),
            BlackIn(*HolePage({1.0}).Page, Around(HolePage::kX, p.Ys[0], HolePage::kR)));
  (void)before;
}

// A range of 0.3 down to 0.2 inch is empty and raises no error. Style 0 returns 0 even when it
// paints, so the comparison of the page is what proves that nothing was found.
TEST(RemovePunchHoles, MinimumAboveMaximumFindsNothing) {
  HolePage p({1.0, 4.15});
  const auto before = Block(*p.Page);
  EXPECT_EQ(p.Page->RemovePunchHoles(1, 0, 0.6, 0.3, 0.2, 20), 0);
  EXPECT_EQ(Block(*p.Page), before);
}

// ---- The disc match -----------------------------------------------------------------------

namespace {
// The using-declaration makes the member public here, so that the tests can call it directly.
struct MatchProbe : TDIB {
  using TDIB::HoleMatchPercentage;
};
}  // namespace

TEST(HoleMatchPercentage, DiscInWhiteMarginScoresFullAndBlackSquareLess) {
  MatchProbe d;
  d.New(60, 60, pf1bit, 100, 100);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 60; ++x) d.SetPixelValue(x, y, d.GetWhiteValue());
  // Square 18..42 (25 wide): r = 12.5, outer ray 14.5, r2 = 156, R2 = 210.
  const TRect sq = Rect(18, 18, 42, 42);
  // The square's centre is (30, 30). The outer radius comes from r + 2 = 14.5 because 1.1 x 12.5 =
  // 13.75 would leave a ring thinner than two pixels.
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 60; ++x) {
      const int64_t q = Round((30.0L - x) * (30.0L - x)) + Round((30.0L - y) * (30.0L - y));
      if (q <= 156) d.SetPixelValue(x, y, d.GetBlackValue());
    }
  // Every pixel of the outer disc counts: all (q <= 210) over 210 pi.
  int32_t inside = 0;
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 60; ++x)
      inside += Round((30.0L - x) * (30.0L - x)) + Round((30.0L - y) * (30.0L - y)) <= 210;
  // The score divides by the area 210 pi, about 659.7, and not by the number of pixels counted. A
  // perfect disc therefore need not give exactly 100, and the expected value is computed from the
  // count.
  EXPECT_DOUBLE_EQ(d.HoleMatchPercentage(sq), double(Extended(inside) * 100 / (210 * 3.14159265358979323846264338327950288L)));
  EXPECT_GT(d.HoleMatchPercentage(sq), 95.0);
  // With everything black the inner disc still matches but the ring does not, which leaves about
  // 156 / 210, or 74 percent.
  d.FillRect(Rect(0, 0, 59, 59), uint32_t(d.GetBlackValue()));
  EXPECT_LT(d.HoleMatchPercentage(sq), 80.0);  // no white ring
}

TEST(HoleMatchPercentage, AgreesWithAPixelByPixelCountAnywhere) {
  // Random pixels: squares inside, cut by every edge, odd and even sizes.
  MatchProbe d;
  d.New(70, 50, pf1bit, 100, 100);
  for (int32_t y = 0; y < 50; ++y)
    for (int32_t x = 0; x < 70; ++x) d.SetPixelValue(x, y, fixtures::Noise(x, y, 3) < 110 ? 1 : 0);
  // Computes the score the slow way, one pixel at a time. For a side of 1, r is 0.5 and the outer
  // radius 2.5, so w = 2, r2 = 0 and R2 = 6 after rounding to even. Each axis is squared and
  // rounded separately before the sum, which matters for even sides, whose centre lies between two
  // pixels.
  const auto reference = [&](const TRect& R) {
    const Extended r = Extended(R.Right - R.Left + 1) / 2;
    Extended outer = Extended(1.1) * r;
    if (outer - r < 2) outer = r + 2;
    const int64_t w = Round(outer - r), r2 = Round(r * r), R2 = Round(outer * outer);
    const Extended cx = Extended(R.Left + R.Right) / 2, cy = Extended(R.Top + R.Bottom) / 2;
    int64_t n = 0;
    // 49 and 69 are the last row and column. Pixels outside are skipped while the divisor stays
    // the same, so a square cut by an edge scores lower.
    for (int64_t y = std::max<int64_t>(R.Top - w, 0); y <= std::min<int64_t>(R.Bottom + w, 49); ++y)
      for (int64_t x = std::max<int64_t>(R.Left - w, 0); x <= std::min<int64_t>(R.Right + w, 69); ++x) {
        const int64_t q = Round((cx - x) * (cx - x)) + Round((cy - y) * (cy - y));
        if (q > R2) continue;
        const bool black = d.GetPixelValue(int32_t(x), int32_t(y)) == d.GetBlackValue();
        // Inside r2 a black pixel is a match, in the ring between r2 and R2 a white one.
        n += q <= r2 ? black : !black;
      }
    return double(Extended(n) * 100 / (Extended(R2) * 3.14159265358979323846264338327950288L));
  };
  for (bool whiteFirst : {false, true}) {
    // Swapping the palette leaves the stored bits alone but turns black into index 1, so the
    // second round shows that colours are judged through the palette.
    if (whiteFirst) {
      d.Palette()[0] = RGBQUAD{255, 255, 255, 0};
      d.Palette()[1] = RGBQUAD{0, 0, 0, 0};
    }
    // 69 - side ends one column before the last and 72 - side two columns beyond it; 49 - side and
    // 51 - side do the same for the rows, the latter ending one row beyond. The negative starts
    // cut the square on the left and at the top.
    for (int32_t side : {1, 2, 7, 16, 25, 40})
      for (int32_t left : {-3, 0, 5, 13, 69 - side, 72 - side})
        for (int32_t top : {-2, 0, 9, 49 - side, 51 - side}) {
          const TRect sq = Rect(left, top, left + side - 1, top + side - 1);
          EXPECT_DOUBLE_EQ(d.HoleMatchPercentage(sq), reference(sq)) << side << " " << left << " " << top;
        }
  }
}
