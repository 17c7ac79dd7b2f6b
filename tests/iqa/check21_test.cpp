#include <gtest/gtest.h>

#include <vector>

#include "cheque_fixtures.h"
#include "iqa/ChequeMeasures.h"

using namespace newvcl32;
using cheque::Black;
using cheque::BlackFromCorner;
using cheque::Page;

namespace {

// Everything Check21 reports about one image.
struct Result {
  TPoint TL, TR, BR, BL;
  std::vector<TRect> Top, Right, Bottom, Left;
  bool PiggyBack = false;
};

std::vector<TRect> Rects(const TBlobList& list) {
  std::vector<TRect> rects;
  for (int32_t i = 0; i < list.Count(); ++i) rects.push_back(list.GetItem(i)->Rect);
  return rects;
}

Result Measure(const TDIB& image) {
  Result r;
  TBlobList top, right, bottom, left;
  r.TL = r.TR = r.BR = r.BL = TPoint{-7, -7};  // overwritten on every call
  r.PiggyBack = true;
  iqa::Check21(image, r.TL, r.TR, r.BR, r.BL, top, right, bottom, left, r.PiggyBack);
  r.Top = Rects(top);
  r.Right = Rects(right);
  r.Bottom = Rects(bottom);
  r.Left = Rects(left);
  return r;
}

TPoint Corner(const Result& r, bool right, bool bottom) {
  return bottom ? (right ? r.BR : r.BL) : (right ? r.TR : r.TL);
}

const TPoint kNone{0, 0};

}  // namespace

// ---- Nothing to find ---------------------------------------------------------------

TEST(Check21, WhiteBorderAllRoundFindsNothing) {
  auto page = Page(400, 200, 200);
  Black(*page, 50, 40, 300, 60);  // content that touches no edge
  Black(*page, 1, 1, 398, 1);     // a line one pixel in from the top
  const Result r = Measure(*page);
  for (const TPoint& c : {r.TL, r.TR, r.BR, r.BL}) EXPECT_EQ(c, kNone);
  EXPECT_TRUE(r.Top.empty() && r.Right.empty() && r.Bottom.empty() && r.Left.empty());
  EXPECT_FALSE(r.PiggyBack);
}

// ---- Folded corners ----------------------------------------------------------------

TEST(Check21Corners, FoldOfFortyByThirtyIsTwentyByFifteenAt200Dpi) {
  // The fold line meets the top edge at column 39 and the left edge at row 29:
  // the first paper pixels of the top row and of the left column; each run
  // ends within half a pixel of the line through them.
  const auto fold = [](int32_t u, int32_t v) { return 2 * (29 * u + 39 * v) < 2 * 29 * 39 - 39; };
  auto pixels = Page(400, 200, 100);
  BlackFromCorner(*pixels, false, false, fold);
  EXPECT_EQ(Measure(*pixels).TL, (TPoint{40, 30}));
  auto page = Page(400, 200, 200);
  BlackFromCorner(*page, false, false, fold);
  const Result r = Measure(*page);
  EXPECT_EQ(r.TL, (TPoint{20, 15}));
  for (const TPoint& c : {r.TR, r.BR, r.BL}) EXPECT_EQ(c, kNone);
  // The fold explains the black along both edges: no zone besides it.
  EXPECT_TRUE(r.Top.empty() && r.Left.empty());
}

// Legs of 41 along the horizontal edge and 21 along the vertical one, mirrored
// into each corner; at 100 dpi the hundredths of an inch are the pixels.
TEST(Check21Corners, EachCornerMeasuresBothLegsFromItsOwnEdges) {
  struct Case {
    bool right, bottom;
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(testing::Message() << "right " << c.right << " bottom " << c.bottom);
    auto page = Page(300, 150, 100);
    BlackFromCorner(*page, c.right, c.bottom, [](int32_t u, int32_t v) { return u + 2 * v < 40; });
    const Result r = Measure(*page);
    EXPECT_EQ(Corner(r, c.right, c.bottom), (TPoint{41, 21}));
    for (const bool right : {false, true})
      for (const bool bottom : {false, true})
        if (right != c.right || bottom != c.bottom) {
          EXPECT_EQ(Corner(r, right, bottom), kNone);
        }
    EXPECT_TRUE(r.Top.empty() && r.Right.empty() && r.Bottom.empty() && r.Left.empty());
  }
}

TEST(Check21Corners, WhiteCornerPixelEndsOnlyTheTopRightSearch) {
  // A 45-degree fold whose very corner pixel is paper: the top-left corner
  // still fits the line through the runs at index 1, the top-right one stops.
  auto page = Page(300, 150, 100);
  for (const bool right : {false, true})
    BlackFromCorner(*page, right, false, [](int32_t u, int32_t v) { return u + v < 30 && u + v > 0; });
  const Result r = Measure(*page);
  EXPECT_EQ(r.TL, (TPoint{31, 31}));
  EXPECT_EQ(r.TR, kNone);
}

TEST(Check21Corners, FoldLineLeavingTheImageIsNoCorner) {
  // u / 20 + v / 60 < 1 meets the left edge at row 60: inside an image of
  // 80 rows, below the last row of one of 40.
  for (const int32_t h : {80, 40}) {
    SCOPED_TRACE(h);
    auto page = Page(300, h, 100);
    BlackFromCorner(*page, false, false, [](int32_t u, int32_t v) { return 3 * u + v < 60; });
    const Result r = Measure(*page);
    EXPECT_EQ(r.TL, h == 80 ? (TPoint{21, 61}) : kNone);
  }
}

TEST(Check21Corners, MostlyWhiteBoxUnderTheFoldLineIsNoCorner) {
  // Bars three pixels thick along both edges whose inner ends line up on
  // x + y = 31: the runs fit the line, but the box under it is mostly paper.
  auto page = Page(300, 150, 100);
  for (int32_t k = 0; k < 3; ++k) {
    Black(*page, 0, k, 30 - k, k);
    Black(*page, k, 0, k, 30 - k);
  }
  EXPECT_EQ(Measure(*page).TL, kNone);
  // Filling the triangle makes it a fold.
  BlackFromCorner(*page, false, false, [](int32_t u, int32_t v) { return u + v < 31; });
  EXPECT_EQ(Measure(*page).TL, (TPoint{32, 32}));
}

TEST(Check21Corners, TinyImagesHaveNoCorners) {
  for (const auto& [w, h] : {std::pair{1, 50}, std::pair{50, 1}, std::pair{1, 1}}) {
    auto page = Page(w, h, 100);
    Black(*page, 0, 0, w - 1, h - 1);
    const Result r = Measure(*page);
    for (const TPoint& c : {r.TL, r.TR, r.BR, r.BL}) EXPECT_EQ(c, kNone);
  }
}

// ---- Edge zones --------------------------------------------------------------------

TEST(Check21Zones, NotchOnEachEdgeGivesItsZone) {
  // A solid notch 20 wide and 10 deep; the zones span the depth plus the first
  // paper row or column, except at the left edge.
  const int32_t W = 300, H = 200;
  struct Case {
    TRect notch;
    std::vector<TRect> Result::*list;
    TRect zone;
  };
  const Case cases[] = {
      {{100, 0, 119, 9}, &Result::Top, {100, 0, 119, 10}},
      {{100, H - 10, 119, H - 1}, &Result::Bottom, {100, H - 11, 119, H - 1}},
      {{0, 80, 9, 99}, &Result::Left, {0, 80, 9, 99}},
      {{W - 10, 80, W - 1, 99}, &Result::Right, {W - 11, 80, W - 1, 99}},
  };
  for (const Case& c : cases) {
    auto page = Page(W, H, 100);
    Black(*page, c.notch.Left, c.notch.Top, c.notch.Right, c.notch.Bottom);
    const Result r = Measure(*page);
    size_t zones = r.Top.size() + r.Right.size() + r.Bottom.size() + r.Left.size();
    ASSERT_EQ(zones, 1u);
    ASSERT_EQ((r.*c.list).size(), 1u);
    EXPECT_EQ((r.*c.list)[0], c.zone);
  }
}

TEST(Check21Zones, ZonesAreConvertedToHundredthsOfAnInch) {
  auto page = Page(600, 400, 200, 300);
  Black(*page, 101, 0, 140, 29);    // top: (101, 0, 140, 30)
  Black(*page, 0, 151, 19, 250);    // left: (0, 151, 19, 250)
  const Result r = Measure(*page);
  ASSERT_EQ(r.Top.size(), 1u);
  EXPECT_EQ(r.Top[0], (TRect{50, 0, 70, 10}));  // 50.5 and 70 across, 10 down
  ASSERT_EQ(r.Left.size(), 1u);
  EXPECT_EQ(r.Left[0], (TRect{0, 50, 10, 83}));  // 9.5 across, 50.33 and 83.33 down
}

TEST(Check21Zones, NarrowOrShallowNotchesAreNoZones) {
  // Ten single-column spikes 12 deep (never zones) raise the edge's threshold
  // to 3 beside a notch of ten columns: 6 deep is exactly twice the threshold
  // and no zone, 7 deep is one. A lone one-column notch is never a zone.
  struct Case {
    int32_t notchWidth, notchDepth;
    size_t zones;
  };
  for (const Case c : {Case{10, 6, 0}, Case{10, 7, 1}}) {
    SCOPED_TRACE(c.notchDepth);
    auto page = Page(400, 200, 100);
    Black(*page, 50, 0, 50 + c.notchWidth - 1, c.notchDepth - 1);
    for (int32_t i = 0; i < 10; ++i) Black(*page, 150 + 10 * i, 0, 150 + 10 * i, 11);
    EXPECT_EQ(Measure(*page).Top.size(), c.zones);
  }
  auto page = Page(400, 200, 100);
  Black(*page, 200, 0, 200, 40);
  EXPECT_TRUE(Measure(*page).Top.empty());
}

TEST(Check21Zones, NotchTouchingAnEndOfTheEdgeIsNoZone) {
  // Notches at columns 0 and W - 1 of the top edge and at rows 0 and H - 1 of
  // the left edge; only the one in the middle of the top edge is a zone.
  const int32_t W = 400, H = 200;
  auto page = Page(W, H, 100);
  Black(*page, 0, 0, 29, 9);
  Black(*page, W - 30, 0, W - 1, 9);
  Black(*page, 0, H - 30, 9, H - 1);
  Black(*page, 200, 0, 229, 9);
  const Result r = Measure(*page);
  ASSERT_EQ(r.Top.size(), 1u);
  EXPECT_EQ(r.Top[0], (TRect{200, 0, 229, 10}));
  EXPECT_TRUE(r.Left.empty() && r.Right.empty() && r.Bottom.empty());
}

TEST(Check21Zones, NotchBesideACornerFoldIsMeasuredAgainstTheFold) {
  // Without the fold's allowance the ramp along the top edge would raise the
  // threshold above half the notch's depth.
  auto page = Page(400, 200, 100);
  BlackFromCorner(*page, false, false, [](int32_t u, int32_t v) { return u + v < 30; });
  Black(*page, 100, 0, 109, 7);
  const Result r = Measure(*page);
  EXPECT_EQ(r.TL, (TPoint{31, 31}));
  ASSERT_EQ(r.Top.size(), 1u);
  EXPECT_EQ(r.Top[0], (TRect{100, 0, 109, 8}));
}

TEST(Check21Zones, SideZoneIsCutToItsMostlyBlackBand) {
  // Ten rows: one run of 20, nine runs of 4. The bands of 20 down to 10
  // columns hold w + 36 black pixels, under half of w x 10; the band of 9
  // holds exactly half, so the depth becomes 10. The right edge's bands are
  // one column wider, with the same outcome.
  const int32_t W = 300;
  auto page = Page(W, 200, 100);
  Black(*page, 0, 60, 3, 69);
  Black(*page, 0, 64, 19, 64);
  Black(*page, W - 4, 60, W - 1, 69);
  Black(*page, W - 20, 64, W - 1, 64);
  const Result r = Measure(*page);
  ASSERT_EQ(r.Left.size(), 1u);
  EXPECT_EQ(r.Left[0], (TRect{0, 60, 9, 69}));
  ASSERT_EQ(r.Right.size(), 1u);
  EXPECT_EQ(r.Right[0], (TRect{W - 11, 60, W - 1, 69}));
}

TEST(Check21Zones, ItemsAlreadyInAListAreConvertedAgain) {
  auto page = Page(400, 200, 200);
  TBlobList top, right, bottom, left;
  top.Add(200, 100, 400, 301);
  TPoint tl, tr, br, bl;
  bool piggyBack = false;
  iqa::Check21(*page, tl, tr, br, bl, top, right, bottom, left, piggyBack);
  ASSERT_EQ(top.Count(), 1);
  EXPECT_EQ(top.GetItem(0)->Rect, (TRect{100, 50, 200, 150}));  // 150.5 to the even neighbour
}

// ---- Piggy-back --------------------------------------------------------------------

TEST(Check21PiggyBack, DiagonalEndBlocksOfTheSameSize) {
  // Blocks (length, depth) at the left end of the top edge and at the right end
  // of the bottom edge, or at the right end of the top and the left end of the
  // bottom.
  struct Case {
    int32_t topLength, topDepth, bottomLength, bottomDepth;
    bool topAtLeft;
    bool piggyBack;
  };
  const Case cases[] = {
      {50, 20, 52, 21, true, true},
      {50, 20, 60, 20, true, false},  // lengths differ by 10, not less than 5
      {50, 20, 50, 23, true, false},  // depths differ by 3, not less than 2
      {50, 20, 52, 21, false, true},
  };
  const int32_t W = 600, H = 300;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bottomLength << "x" << c.bottomDepth << " top at left " << c.topAtLeft);
    auto page = Page(W, H, 100);
    if (c.topAtLeft) {
      Black(*page, 0, 0, c.topLength - 1, c.topDepth - 1);
      Black(*page, W - c.bottomLength, H - c.bottomDepth, W - 1, H - 1);
    } else {
      Black(*page, W - c.topLength, 0, W - 1, c.topDepth - 1);
      Black(*page, 0, H - c.bottomDepth, c.bottomLength - 1, H - 1);
    }
    const Result r = Measure(*page);
    EXPECT_EQ(r.PiggyBack, c.piggyBack);
    EXPECT_TRUE(r.Top.empty() && r.Bottom.empty());
    for (const TPoint& corner : {r.TL, r.TR, r.BR, r.BL}) EXPECT_EQ(corner, kNone);
  }
}

TEST(Check21PiggyBack, BlocksOnTheSameSideDoNotCount) {
  const int32_t W = 600, H = 300;
  auto page = Page(W, H, 100);
  Black(*page, 0, 0, 49, 19);
  Black(*page, 0, H - 20, 49, H - 1);
  EXPECT_FALSE(Measure(*page).PiggyBack);
}

TEST(Check21PiggyBack, BandAcrossAWholeEdgeIsBlockAtBothEnds) {
  const int32_t W = 600, H = 300;
  auto page = Page(W, H, 100);
  Black(*page, 0, 0, W - 1, 19);
  Black(*page, 0, H - 20, W - 1, H - 1);
  EXPECT_TRUE(Measure(*page).PiggyBack);
}

TEST(Check21PiggyBack, RunAsDeepAsTheImageIsAnEndBlock) {
  // Full-height strips at both sides: their runs from the top and the bottom
  // edge are as deep as the image, and the share is taken inside the image.
  const int32_t W = 600, H = 300;
  auto page = Page(W, H, 100);
  Black(*page, 0, 0, 49, H - 1);
  Black(*page, W - 52, 0, W - 1, H - 1);
  EXPECT_TRUE(Measure(*page).PiggyBack);
}

// ---- Failures ----------------------------------------------------------------------

TEST(Check21Failures, ZeroResolutionRaisesAtTheFirstDivision) {
  // 0 / 0 of an empty corner is an invalid operation.
  auto blank = Page(100, 100, 0);
  EXPECT_THROW(Measure(*blank), EInvalidOp);
  // A found corner is converted across, then fails down; the corners after
  // it stay in pixels.
  auto page = Page(300, 150, 200, 0);
  BlackFromCorner(*page, false, false, [](int32_t u, int32_t v) { return u + v < 30; });
  BlackFromCorner(*page, true, true, [](int32_t u, int32_t v) { return u + v < 30; });
  TBlobList top, right, bottom, left;
  TPoint tl, tr, br, bl;
  bool piggyBack = true;
  EXPECT_THROW(iqa::Check21(*page, tl, tr, br, bl, top, right, bottom, left, piggyBack), EZeroDivide);
  EXPECT_EQ(tl, (TPoint{16, 31}));  // 15.5 to the even neighbour
  EXPECT_EQ(br, (TPoint{31, 31}));
  EXPECT_FALSE(piggyBack);
}

TEST(Check21Failures, ImageWithoutPixelsRaisesIntegerOverflow) {
  TDIB empty;
  empty.New(0, 10, pf1bit, 100, 100);
  TBlobList top, right, bottom, left;
  TPoint tl, tr, br, bl;
  bool piggyBack = false;
  EXPECT_THROW(iqa::Check21(empty, tl, tr, br, bl, top, right, bottom, left, piggyBack), EIntOverflow);
}
