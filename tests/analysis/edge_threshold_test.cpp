/*
 * Exercises four image operations on small synthetic pages: growing a border, mapping local
 * activity, relabelling connected regions, and thresholding along edges. Expected pixels come from
 * hand-worked tables or from a plain recomputation that shares no code with the operation under
 * test. The sections go from simple to combined, so a failure in an early one may explain a later
 * one. EdgeThreshold changes its image in place, so tests that compare settings start each run
 * from a fresh page or duplicate.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "analysis/edge_labels.h"
#include "blob_fixtures.h"

using namespace newvcl32;
using fixtures::Gray;
using fixtures::MessageOf;
using fixtures::Noise;

namespace {

std::vector<int32_t> Row(const TDIB& d, int32_t y) {
  std::vector<int32_t> out;
  for (int32_t x = 0; x < int32_t(d.Width()); ++x) out.push_back(d.GetPixelValue(x, y));
  return out;
}

// The activity sum of pixel (x, y) straight from its definition, on the
// image mirrored by two pixels without repeating the edge.
int32_t ActivitySum(const TDIB& d, int32_t x, int32_t y) {
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  // Each coordinate is reflected only once, which is enough for offsets of up to two on images at
  // least three pixels wide and high. With w = 13, u = -2 reads column 2 and u = 14 reads 2 * 12 -
  // 14 = 10.
  const auto at = [&](int32_t u, int32_t v) {
    u = u < 0 ? -u : u >= w ? 2 * (w - 1) - u : u;
    v = v < 0 ? -v : v >= h ? 2 * (h - 1) - v : v;
    return d.GetPixelValue(u, v);
  };
  int32_t a = 0;
  // Adds the left-right and up-down differences centred on each of the nine pixels around (x, y).
  // The differences themselves reach one pixel further, so the sum reads up to two pixels away.
  for (int32_t j = -1; j <= 1; ++j)
    for (int32_t i = -1; i <= 1; ++i)
      a += std::abs(at(x + i - 1, y + j) - at(x + i + 1, y + j)) + std::abs(at(x + i, y + j - 1) - at(x + i, y + j + 1));
  return a;
}

// A light page with a dark vertical bar (columns 18-20, rows 4-19) and,
// optionally, a dark speck at (6, 6).
std::unique_ptr<TDIB> BarPage(bool speck) {
  return Gray(40, 24, [speck](int32_t x, int32_t y) {
    const bool bar = x >= 18 && x <= 20 && y >= 4 && y <= 19;
    // The conditional binds more loosely than ||, so the whole test picks between 20 and 220.
    return bar || (speck && x == 6 && y == 6) ? 20 : 220;
  });
}

int32_t CountValue(const TDIB& d, int32_t value) {
  int32_t n = 0;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) n += d.GetPixelValue(x, y) == value;
  return n;
}

bool SamePixels(const TDIB& a, const TDIB& b) {
  // Size and depth must agree before the rows are read, or the loop could ask b for rows it lacks.
  // Resolution and palette are not compared.
  if (a.Width() != b.Width() || a.Height() != b.Height() || a.BitCount() != b.BitCount()) return false;
  for (int32_t y = 0; y < int32_t(a.Height()); ++y)
    if (Row(a, y) != Row(b, y)) return false;
  return true;
}

}  // namespace

// ---- ExpandEdge ---------------------------------------------------------------

TEST(ExpandEdge, BordersOfARow) {
  auto row = Gray(3, 3, [](int32_t x, int32_t) { return 10 * (x + 1); });
  struct Case {
    // Zero picks the border: 1 gives a frame of zeros, a negative value gives a frame of its
    // magnitude's low byte, and 0 or above 1 mirrors the image. Even matters when mirroring, where
    // 1 repeats the edge pixel. Depth is the border width on each side.
    int32_t Zero, Even, Depth;
    std::vector<int32_t> Middle;
  };
  const std::vector<Case> cases = {
      {0, 1, 2, {20, 10, 10, 20, 30, 30, 20}},  // the edge pixel repeated
      {0, 0, 2, {30, 20, 10, 20, 30, 20, 10}},  // not repeated
      {5, 0, 2, {30, 20, 10, 20, 30, 20, 10}},  // above 1 mirrors too
      {1, 0, 2, {0, 0, 10, 20, 30, 0, 0}},
      {-200, 1, 1, {200, 10, 20, 30, 200}},
      {-300, 0, 1, {44, 10, 20, 30, 44}},       // the low byte of 300
  };
  for (const Case& c : cases) {
    const auto e = row->ExpandEdge(c.Zero, c.Even, c.Depth);
    ASSERT_EQ(e->Width(), uint32_t(3 + 2 * c.Depth));
    ASSERT_EQ(e->Height(), uint32_t(3 + 2 * c.Depth));
    // Row Depth + 1 holds the source's middle row, so only the left and right borders add to it.
    // All source rows are alike, which keeps vertical mirroring out of this check.
    EXPECT_EQ(Row(*e, c.Depth + 1), c.Middle) << c.Zero << " " << c.Even << " " << c.Depth;
  }
}

TEST(ExpandEdge, DepthZeroCopiesAndConstantFramesSurround) {
  auto src = Gray(5, 4, [](int32_t x, int32_t y) { return Noise(x, y, 3); });
  const auto copy = src->ExpandEdge(1, 0, 0);
  EXPECT_TRUE(SamePixels(*copy, *src));
  EXPECT_EQ(copy->PixelFormat(), pf8bit);
  EXPECT_EQ(copy->XResolution(), 0);

  const auto framed = src->ExpandEdge(-200, 0, 3);
  ASSERT_EQ(framed->Width(), 11u);
  ASSERT_EQ(framed->Height(), 10u);
  for (int32_t y = 0; y < 10; ++y)
    for (int32_t x = 0; x < 11; ++x) {
      // The source starts at (3, 3) in the 11 x 10 result, so it fills columns 3 to 7 and rows 3
      // to 6.
      const bool inside = x >= 3 && x < 8 && y >= 3 && y < 7;
      ASSERT_EQ(framed->GetPixelValue(x, y), inside ? src->GetPixelValue(x - 3, y - 3) : 200) << x << "," << y;
    }
}

TEST(ExpandEdge, CornersMirrorInBothDirections) {
  auto src = Gray(3, 3, [](int32_t x, int32_t y) { return 10 * y + x + 1; });
  const auto e = src->ExpandEdge(0, 0, 2);  // image row/column t outside takes t inside
  // Maps a result coordinate to its source coordinate; the image itself sits at indices 2 to 4.
  // Result pixel (0, 0) folds to source (2, 2), whose value is 10 * 2 + 2 + 1 = 23.
  const int32_t fold[7] = {2, 1, 0, 1, 2, 1, 0};
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x) ASSERT_EQ(e->GetPixelValue(x, y), 10 * fold[y] + fold[x] + 1) << x << "," << y;
  const auto r = src->ExpandEdge(0, 1, 2);  // t outside takes t - 1 inside
  // With the edge repeated, result pixel (0, 0) folds to source (1, 1) and reads 10 + 1 + 1 = 12.
  const int32_t foldRepeat[7] = {1, 0, 0, 1, 2, 2, 1};
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 7; ++x)
      ASSERT_EQ(r->GetPixelValue(x, y), 10 * foldRepeat[y] + foldRepeat[x] + 1) << x << "," << y;
}

TEST(ExpandEdge, MirrorsDeeperThanTheImageFoldBackAndForth) {
  auto two = Gray(2, 1, [](int32_t x, int32_t) { return x == 0 ? 7 : 9; });
  // The border is deeper than the image, so one reflection is not enough. Without repeats the
  // pattern has period 2: column -3 reflects to 3, which is still outside, and then to 1, giving
  // 9.
  const auto e = two->ExpandEdge(0, 0, 3);
  EXPECT_EQ(Row(*e, 3), (std::vector<int32_t>{9, 7, 9, 7, 9, 7, 9, 7}));
  // The source has a single row, so all seven result rows must come from it.
  for (int32_t y = 0; y < 7; ++y) EXPECT_EQ(Row(*e, y), Row(*e, 3));
  const auto r = two->ExpandEdge(0, 1, 3);
  // Repeating the edges gives period 4: column -3 reflects to 2, past the right edge, and then to
  // 1, giving 9.
  EXPECT_EQ(Row(*r, 0), (std::vector<int32_t>{9, 9, 7, 7, 9, 9, 7, 7}));
  // A single pixel has no neighbour to mirror, so all 5 x 5 result pixels must take its value.
  auto one = Gray(1, 1, [](int32_t, int32_t) { return 42; });
  const auto o = one->ExpandEdge(0, 0, 2);
  EXPECT_EQ(CountValue(*o, 42), 25);
}

TEST(ExpandEdge, KeepsTheLowByteOfAnyDepth) {
  auto rgb = fixtures::Image(pf24bit, 2, 1, [](int32_t x, int32_t) { return x == 0 ? 0x123456 : 0xABCDEF; });
  EXPECT_EQ(Row(*rgb->ExpandEdge(1, 0, 0), 0), (std::vector<int32_t>{0x56, 0xEF}));
  auto mono = fixtures::Mono({"#."});
  // The first and last zeros are the frame. The middle 0 and 1 are the raw bits of the two pixels,
  // not gray levels looked up in a palette.
  EXPECT_EQ(Row(*mono->ExpandEdge(1, 0, 1), 1), (std::vector<int32_t>{0, 0, 1, 0}));
}

TEST(ExpandEdge, RefusesEmptyImagesAndNegativeDepths) {
  TDIB empty;
  EXPECT_THROW(empty.ExpandEdge(0, 0, 1), EIntOverflow);
  TDIB noRows;
  // Having columns but no rows still counts as empty, and it is refused even at depth zero, where
  // no border would be added.
  noRows.New(4, 0, pf8bit, 0, 0);
  EXPECT_THROW(noRows.ExpandEdge(1, 0, 0), EIntOverflow);
  auto src = Gray(5, 5, [](int32_t, int32_t) { return 1; });
  EXPECT_THROW(src->ExpandEdge(0, 0, -1), ERangeError);
}

// ---- Activity --------------------------------------------------------------------

TEST(Activity, ScalesTheNeighbourhoodGradientSumsToTheMaximum) {
  auto src = Gray(13, 9, [](int32_t x, int32_t y) { return Noise(x, y, 5); });
  const auto a = src->Activity();
  ASSERT_EQ(a->Width(), 13u);
  ASSERT_EQ(a->Height(), 9u);
  EXPECT_EQ(a->PixelFormat(), pf8bit);
  EXPECT_EQ(a->XResolution(), 0);
  int32_t m = 0;
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 13; ++x) m = std::max(m, ActivitySum(*src, x, y));
  // The scale is rounded to double before the sums are divided by it in extended precision.
  // Keeping it extended could move a quotient across a whole number and change the truncated
  // level.
  const double q = double(vcl::Extended(m) / 255);
  for (int32_t y = 0; y < 9; ++y)
    for (int32_t x = 0; x < 13; ++x)
      ASSERT_EQ(a->GetPixelValue(x, y), vcl::Trunc(vcl::Extended(ActivitySum(*src, x, y)) / q)) << x << "," << y;
}

TEST(Activity, StepEdgeIsMostActiveAlongTheEdgeAndZeroWhereFlat) {
  // At columns 9 and 10 two of the three horizontal differences in each row cross the step: 3 * 2
  // * 160 = 960, the maximum, which maps to 255. Columns 8 and 11 have one crossing per row, 480
  // or level 127, and are therefore left out of the zero list below.
  auto step = Gray(20, 10, [](int32_t x, int32_t) { return x < 10 ? 40 : 200; });
  const auto a = step->Activity();
  for (int32_t y = 0; y < 10; ++y) {
    EXPECT_EQ(a->GetPixelValue(9, y), 255);
    EXPECT_EQ(a->GetPixelValue(10, y), 255);
    for (int32_t x : {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19}) ASSERT_EQ(a->GetPixelValue(x, y), 0);
  }
}

TEST(Activity, TheDoubleScaleDecidesTheTopLevel) {
  // A pixel of 8 on black: its sum is 4 x 8 = 32, the largest, and becomes
  // 255. A pixel of 1 at (+2, +1) adds 1 to that sum: 33 becomes 254.
  struct Case {
    bool Second;
    int32_t Top;
  };
  for (Case c : {Case{false, 255}, Case{true, 254}}) {
    auto src = Gray(12, 12, [&c](int32_t x, int32_t y) { return x == 5 && y == 5 ? 8 : c.Second && x == 7 && y == 6 ? 1 : 0; });
    // Checking the raw sum first shows whether a wrong top level comes from the summing or from
    // the scaling.
    EXPECT_EQ(ActivitySum(*src, 5, 5), c.Second ? 33 : 32);
    EXPECT_EQ(src->Activity()->GetPixelValue(5, 5), c.Top);
  }
}

TEST(Activity, FlatOrEmptyImagesRaise) {
  // A flat image has a largest sum of zero, so the scale is zero and the division 0 / 0 is
  // invalid.
  auto flat = Gray(6, 6, [](int32_t, int32_t) { return 90; });
  EXPECT_THROW(flat->Activity(), EInvalidOp);
  TDIB empty;
  EXPECT_THROW(empty.Activity(), EIntOverflow);
}

// ---- Region resolution ----------------------------------------------------------------

namespace {

using namespace newvcl32::edge_labels;

// The width comes from the first row, so rows must not be empty and must have equal lengths;
// otherwise the label count would not match the stated size. Labels are stored row after row.
TEdgeLabelPlane Plane(const std::vector<std::vector<uint8_t>>& rows) {
  TEdgeLabelPlane p{int32_t(rows[0].size()), int32_t(rows.size()), {}};
  for (const auto& r : rows) p.Labels.insert(p.Labels.end(), r.begin(), r.end());
  return p;
}

constexpr uint8_t D = kDark, C = kConfirmed, U = kUndecided, L = kLight;

}  // namespace

TEST(EdgeRegions, UndecidedRegionsMostlyAmongDarkBecomeDark) {
  auto p = Plane({{D, D, D}, {D, U, D}, {D, D, L}});  // dark 7 of 8
  // Regions carrying the second argument's label take the third one when the share of fitting
  // neighbours is strictly above one half.
  ResolveLabelRegions(p, kUndecided, kDark);
  EXPECT_EQ(p.At(1, 1), kDark);
  auto even = Plane({{D, U, L}});  // 1 of 2 is not above one half
  ResolveLabelRegions(even, kUndecided, kDark);
  EXPECT_EQ(even.At(1, 0), kUndecided);
}

TEST(EdgeRegions, EachNeighbourCountsOncePerRegion) {
  // The dark centre touches all eight pixels of the ring but weighs one
  // against the three light pixels: 1 / 4.
  auto p = Plane({{U, U, U, L}, {U, D, U, L}, {U, U, U, L}});
  // Counting contacts instead of pixels would give the dark centre 8 and the three light pixels 2
  // + 3 + 2 = 7. That is 8 / 15, above one half, and the ring would wrongly turn dark.
  ResolveLabelRegions(p, kUndecided, kDark);
  EXPECT_EQ(p.At(0, 0), kUndecided);
  EXPECT_EQ(p.At(2, 1), kUndecided);
}

TEST(EdgeRegions, ARegionRelabelledEarlierCountsWithItsNewLabel) {
  // (1, 0) comes first and turns dark (4 dark around it); then (2, 1) sees
  // 3 dark and 2 light. Had (1, 0) stayed undecided it would see 2 and 2.
  auto p = Plane({{D, U, D, L}, {D, D, U, L}});
  // The two undecided pixels touch only at a corner, yet they are separate regions: regions join
  // through sides, while the neighbours weighed include diagonals. Relabelling happens in place,
  // so the order of visits affects the result.
  ResolveLabelRegions(p, kUndecided, kDark);
  EXPECT_EQ(p.At(1, 0), kDark);
  EXPECT_EQ(p.At(2, 1), kDark);
}

TEST(EdgeRegions, DarkRegionsAmongLightAreConfirmed) {
  // The two dark pixels form one region whose ten neighbours are all light, so both must change
  // together.
  auto stroke = Plane({{L, L, L, L}, {L, D, D, L}, {L, L, L, L}});
  ResolveLabelRegions(stroke, kDark, kConfirmed);
  EXPECT_EQ(stroke.At(1, 1), kConfirmed);
  EXPECT_EQ(stroke.At(2, 1), kConfirmed);
  // Confirmed pixels count as dark, so they weigh nothing here: 1 light of 3.
  auto among = Plane({{U, U, L}, {U, D, C}, {C, C, C}});
  ResolveLabelRegions(among, kDark, kConfirmed);
  EXPECT_EQ(among.At(1, 1), kDark);
}

TEST(EdgeRegions, AnUndecidedRegionTurnedDarkIsJudgedWithItsDarkNeighbours) {
  auto p = Plane({{L, L, L, L, L}, {L, D, D, D, L}, {L, D, U, D, L}, {L, D, D, D, L}, {L, L, L, L, L}});
  // This pass has to come first. The centre turns dark and joins its ring into one 3 x 3 region,
  // which the second pass then confirms against 16 light pixels. In the other order the centre
  // could at best become kDark, never kConfirmed.
  ResolveLabelRegions(p, kUndecided, kDark);
  ResolveLabelRegions(p, kDark, kConfirmed);
  for (int32_t y = 1; y <= 3; ++y)
    for (int32_t x = 1; x <= 3; ++x) EXPECT_EQ(p.At(x, y), kConfirmed) << x << "," << y;
}

TEST(EdgeRegions, ARegionWithNothingToWeighKeepsItsLabel) {
  // Neighbours with the region's own label add no weight, so the total is zero here and no share
  // can be formed; the label must stay.
  auto undecided = Plane({{U, U}, {U, U}});
  ResolveLabelRegions(undecided, kUndecided, kDark);
  EXPECT_EQ(undecided.Labels, std::vector<uint8_t>(4, U));
  auto dark = Plane({{D, C}, {C, C}});
  ResolveLabelRegions(dark, kDark, kConfirmed);
  EXPECT_EQ(dark.At(0, 0), kDark);
}

TEST(EdgeRegions, LargeRegionsNeedNoDeepCalls) {
  // A serpentine undecided path through dark walls, two million pixels long.
  const int32_t w = 2001, h = 2001;
  TEdgeLabelPlane p{w, h, std::vector<uint8_t>(size_t(w) * h, U)};
  // Each wall leaves one gap, at the right end for y = 1, at the left for y = 3, and so on, which
  // joins the open rows into a single path. A fill that called itself per pixel could exhaust the
  // stack on it.
  for (int32_t y = 1; y < h; y += 2)
    for (int32_t x = 0; x < w; ++x)
      if (x != ((y / 2) % 2 ? 0 : w - 1)) p.At(x, y) = D;
  ResolveLabelRegions(p, kUndecided, kDark);
  EXPECT_EQ(std::count(p.Labels.begin(), p.Labels.end(), U), 0);
}

TEST(EdgeRegions, RefuseUnknownLabelsAndRegionValues) {
  auto p = Plane({{U, 100}});
  // Two refusals are told apart by their text: a value in the plane that is no known label, and
  // below, a region label the function does not resolve.
  EXPECT_EQ(MessageOf([&] { ResolveLabelRegions(p, kUndecided, kDark); }), "chk_pix Error!");
  auto q = Plane({{U, D}});
  EXPECT_EQ(MessageOf([&] { ResolveLabelRegions(q, kConfirmed, kDark); }), "Wrong pixel_value");
}

// ---- EdgeThreshold ------------------------------------------------------------------------

TEST(EdgeThreshold, DarkStrokeBecomesLoValAndThePageHiVal) {
  auto page = BarPage(false);
  // After the two area sides and the minimum activity come the dark spot limit (0 for none), the
  // switch to one-bit output, and the values written for dark and light.
  page->EdgeThreshold(7, 7, 10, 0, false, 10, 200);
  EXPECT_EQ(page->PixelFormat(), pf8bit);
  for (int32_t y = 0; y < 24; ++y)
    for (int32_t x = 0; x < 40; ++x) {
      const int32_t v = page->GetPixelValue(x, y);
      ASSERT_TRUE(v == 10 || v == 200);
      // The bar and the far page are checked pixel by pixel. The two-pixel margin around the bar
      // may take either value, and the count at the end fixes how many of its pixels turn dark.
      if (x >= 18 && x <= 20 && y >= 4 && y <= 19) {
        ASSERT_EQ(v, 10) << x << "," << y;
      } else if (x < 16 || x > 22 || y < 2 || y > 21) {
        ASSERT_EQ(v, 200) << x << "," << y;
      }
    }
  // The 5 x 5 smoothing widens the bar by one pixel on every side, less the corners.
  EXPECT_EQ(CountValue(*page, 10), 18 * 5 + 2 * 3);
}

TEST(EdgeThreshold, ConvertsToOneBitWithTheStrokeBlack) {
  auto page = BarPage(false);
  page->EdgeThreshold(7, 7, 10, 0, true, 0, 255);
  ASSERT_EQ(page->PixelFormat(), pf1bit);
  EXPECT_EQ(page->GetPixelValue(19, 10), page->GetBlackValue());
  EXPECT_EQ(page->GetPixelValue(5, 10), page->GetWhiteValue());
  // The count is 18 * 5 + 2 * 3 = 96 as in the eight-bit test, so the conversion must not change
  // the shape.
  EXPECT_EQ(CountValue(*page, page->GetBlackValue()), 96);
}

TEST(EdgeThreshold, SmallDarkSpotsAreResetWhenAsked) {
  // The speck's dark labels form one 8-connected component of 20 pixels, the
  // bar's one of 96; a reset component is undecided and ends as HiVal.
  struct Case {
    int32_t Limit;
    bool SpeckStays, BarStays;
  };
  // The limits bracket each component size to show that the limit is inclusive: 19 keeps the speck
  // of 20 pixels and 20 removes it, and 95 and 96 do the same for the bar.
  for (Case c : {Case{0, true, true}, Case{1, true, true}, Case{19, true, true}, Case{20, false, true},
                 Case{95, false, true}, Case{96, false, false}}) {
    auto page = BarPage(true);
    page->EdgeThreshold(7, 7, 10, c.Limit, false, 0, 255);
    EXPECT_EQ(page->GetPixelValue(6, 6), c.SpeckStays ? 0 : 255) << c.Limit;
    EXPECT_EQ(page->GetPixelValue(19, 10), c.BarStays ? 0 : 255) << c.Limit;
  }
}

TEST(EdgeThreshold, ALimitOfOneSkipsTheSpotReset) {
  // With 3 x 3 rings and every pixel labelled, this speckled page's dark
  // labels hold three single pixels, one component of four and larger ones.
  // Limits 2 and 3 reset just the singles; a limit of 1 would too, were the
  // step not skipped below 2.
  auto src = Gray(10, 10, [](int32_t x, int32_t y) { return Noise(x, y, 1) < 40 ? 30 : 200; });
  std::unique_ptr<TDIB> out[4];
  for (int32_t limit = 0; limit < 4; ++limit) {
    out[limit] = src->Duplicate();
    out[limit]->EdgeThreshold(3, 3, 0, limit, false, 0, 255);
  }
  EXPECT_TRUE(SamePixels(*out[1], *out[0]));
  EXPECT_TRUE(SamePixels(*out[3], *out[2]));
  // This guards the first comparison: limits 0 and 1 agree because the step is skipped, not
  // because the page has no spots to reset.
  EXPECT_FALSE(SamePixels(*out[2], *out[1]));
}

TEST(EdgeThreshold, AreaSidesAreMadeOddAndAtLeastThree) {
  auto src = Gray(30, 20, [](int32_t x, int32_t y) { return (x / 6 + y / 5) % 2 ? 60 : 190; });
  struct Pair {
    int32_t A, B;
  };
  // Even sides go up to the next odd number, so 4 acts as 5 and 10 as 11, while 0 and -8 are
  // raised to 3.
  for (Pair p : {Pair{4, 5}, Pair{0, 3}, Pair{-8, 3}, Pair{10, 11}}) {
    auto a = src->Duplicate(), b = src->Duplicate();
    a->EdgeThreshold(p.A, p.A, 5, 0, false, 0, 255);
    b->EdgeThreshold(p.B, p.B, 5, 0, false, 0, 255);
    EXPECT_TRUE(SamePixels(*a, *b)) << p.A << " vs " << p.B;
  }
}

TEST(EdgeThreshold, NegativeMinActivityTakesTheMinimumErrorThresholdOfTheActivity) {
  auto src = Gray(40, 24, [](int32_t x, int32_t y) {
    const bool bar = x >= 18 && x <= 20 && y >= 4 && y <= 19;
    return (bar ? 20 : 220) + Noise(x, y) % 9 - 4;
  });
  TDIB smooth;
  smooth.New(40, 24, pf8bit, 0, 0);
  src->CalcMeanArea8Bit(smooth, 3, 3);
  // Rebuilds the automatic limit from separate steps: smooth the page, take its activity, and
  // derive the threshold from that histogram. Passing the result explicitly must give the same
  // image as passing -1.
  const int32_t t = MinimumErrorThreshold(smooth.Activity()->CalcHisto(0, 0, 0, 0, gcWeighed));
  auto automatic = src->Duplicate(), given = src->Duplicate();
  automatic->EdgeThreshold(7, 7, -1, 0, false, 0, 255);
  given->EdgeThreshold(7, 7, t, 0, false, 0, 255);
  EXPECT_TRUE(SamePixels(*automatic, *given));
  // Two equal but blank pages would pass the comparison, so the bar must also be found dark.
  EXPECT_EQ(automatic->GetPixelValue(19, 10), 0);
}

TEST(EdgeThreshold, OtherFormatsBecomeGrayFirst) {
  auto rgb = fixtures::Image(pf24bit, 40, 24, [](int32_t x, int32_t y) {
    // The three channels are equal, 0x14 = 20 and 0xDC = 220, so conversion to gray should
    // reproduce the values of BarPage.
    return x >= 18 && x <= 20 && y >= 4 && y <= 19 ? 0x141414 : 0xDCDCDC;
  });
  rgb->EdgeThreshold(7, 7, 10, 0, false, 0, 255);
  EXPECT_EQ(rgb->PixelFormat(), pf8bit);
  auto gray = BarPage(false);
  gray->EdgeThreshold(7, 7, 10, 0, false, 0, 255);
  EXPECT_TRUE(SamePixels(*rgb, *gray));
}

TEST(EdgeThreshold, AllUndecidedGivesHiValEverywhere) {
  // No activity reaches 256: every label stays undecided and no region has
  // anything to weigh.
  auto page = BarPage(false);
  // Activity is scaled so that its maximum is 255, which puts a minimum of 256 out of reach for
  // every pixel.
  page->EdgeThreshold(7, 7, 256, 0, false, 0, 255);
  EXPECT_EQ(CountValue(*page, 255), 40 * 24);
}

TEST(EdgeThreshold, FlatAndEmptyImagesRaise) {
  auto flat = Gray(8, 8, [](int32_t, int32_t) { return 128; });
  // The flat page fails for the same reason as in Activity: with no gradient anywhere there is no
  // maximum to scale by.
  EXPECT_THROW(flat->EdgeThreshold(7, 7, 10, 0, false, 0, 255), EInvalidOp);
  TDIB empty;
  EXPECT_THROW(empty.EdgeThreshold(7, 7, 10, 0, false, 0, 255), EIntOverflow);
}
