/*
 * Pins down the edge rules of the rectangle helpers, the layout of kernels and the byte order of
 * colour constants. Rectangles are inclusive: Right and Bottom belong to the rectangle, so
 * touching edges share pixels, and most of the cases here sit exactly on such an edge. Kernels are
 * stored by column, Values[x][y], and go from CreateKernel through an optional SetKernel3x3 to
 * FreeKernel. The tests share no state, and table-driven ones run their rows through a single
 * loop.
 */
#include <gtest/gtest.h>

#include "DIBUnit.h"

using namespace newvcl32;

namespace {

// A and B are passed in both orders, so expected has to hold for a symmetric relation.
struct RectPair {
  TRect A, B;
  bool expected;
};

TEST(RectPredicates, IntersectMeansSharingAPixel) {
  const RectPair cases[] = {
      {Rect(0, 0, 9, 9), Rect(9, 9, 20, 20), true},    // one shared pixel
      {Rect(0, 0, 9, 9), Rect(10, 0, 20, 9), false},   // adjacent columns
      {Rect(0, 0, 9, 9), Rect(0, 10, 9, 20), false},   // adjacent rows
      {Rect(0, 0, 20, 20), Rect(5, 5, 6, 6), true},    // inside
      {Rect(5, 5, 6, 6), Rect(0, 0, 20, 20), true},    // around
      {Rect(0, 5, 20, 6), Rect(5, 0, 6, 20), true},    // a cross: no corner inside the other
      {Rect(0, 0, 9, 9), Rect(3, 12, 4, 20), false},   // same columns, rows apart
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RectsIntersect(c.A, c.B), c.expected);
    // Swapping the arguments catches a test that only looks for corners of one rectangle inside
    // the other.
    EXPECT_EQ(RectsIntersect(c.B, c.A), c.expected);
  }
}

TEST(RectPredicates, BandsCompareOneAxisOnly) {
  // The columns 0..5 and 100..120 are far apart, but row 9 belongs to both, and that alone
  // decides.
  EXPECT_TRUE(SameRowBand(Rect(0, 0, 5, 9), Rect(100, 9, 120, 30)));
  EXPECT_FALSE(SameRowBand(Rect(0, 0, 5, 9), Rect(0, 10, 5, 30)));
  EXPECT_TRUE(SameRowBand(Rect(0, 0, 5, 30), Rect(50, 10, 60, 12)));
  EXPECT_TRUE(RectsOverlapVert(Rect(0, 0, 5, 30), Rect(50, 10, 60, 12)));
  EXPECT_FALSE(RectsOverlapVert(Rect(0, 0, 5, 9), Rect(0, 10, 5, 30)));
  EXPECT_TRUE(SameColumnBand(Rect(0, 0, 9, 5), Rect(9, 100, 30, 120)));
  EXPECT_FALSE(SameColumnBand(Rect(0, 0, 9, 5), Rect(10, 0, 30, 5)));
}

TEST(RectPredicates, EqualityZeroMarkerAndContainment) {
  EXPECT_TRUE(RectsEqual(Rect(1, 2, 3, 4), Rect(1, 2, 3, 4)));
  EXPECT_FALSE(RectsEqual(Rect(1, 2, 3, 4), Rect(1, 2, 3, 5)));
  // All zeros is reserved as a marker, although by the inclusive rule it would also be the single
  // pixel (0, 0).
  EXPECT_TRUE(IsZeroRect(Rect(0, 0, 0, 0)));
  EXPECT_FALSE(IsZeroRect(Rect(0, 0, 0, 1)));
  EXPECT_TRUE(RectInRect(Rect(2, 2, 5, 5), Rect(0, 0, 10, 10)));
  // Containment is not strict: a rectangle lies inside itself.
  EXPECT_TRUE(RectInRect(Rect(0, 0, 10, 10), Rect(0, 0, 10, 10)));
  EXPECT_FALSE(RectInRect(Rect(0, 0, 11, 10), Rect(0, 0, 10, 10)));
  EXPECT_FALSE(RectInRect(Rect(6, 2, 5, 5), Rect(0, 0, 10, 10)));  // Left > Right
  EXPECT_FALSE(RectInRect(Rect(2, 6, 5, 5), Rect(0, 0, 10, 10)));  // Top > Bottom
}

TEST(RectPredicates, PointInRectIncludesBothEnds) {
  EXPECT_TRUE(PointInRect(Rect(0, 0, 10, 10), Point(10, 10)));
  EXPECT_TRUE(PointInRect(Rect(0, 0, 10, 10), Point(0, 0)));
  EXPECT_FALSE(PointInRect(Rect(0, 0, 10, 10), Point(11, 5)));
  EXPECT_FALSE(PointInRect(Rect(0, 0, 10, 10), Point(5, -1)));
}

TEST(RectsUnionTest, CountsTheZeroMarkerAsARectangle) {
  TRect r;
  // The marker gets no special treatment here, so it pulls the union to the origin. Callers that
  // mean "nothing yet" have to test IsZeroRect first.
  RectsUnion(Rect(5, 5, 6, 6), Rect(0, 0, 0, 0), r);
  EXPECT_EQ(r, Rect(0, 0, 6, 6));
  EXPECT_EQ(RectsUnion(Rect(10, 3, 12, 50), Rect(-4, 10, 100, 12)), Rect(-4, 3, 100, 50));
}

struct OverlapCase {
  TRect A, B;
  double percent;
};

// The sharing test is strict while the measured sizes are inclusive. Columns 0..9 and 9..19 meet
// at 9 only and count as 0, although RectsIntersect would say true; 0..9 and 8..19 count columns 8
// and 9, so 2 x 10 of 100 gives 20.
TEST(RectsOverlapPercentTest, HalfOpenIntersectionInclusiveAreas) {
  const OverlapCase cases[] = {
      {Rect(0, 0, 9, 9), Rect(9, 0, 19, 9), 0},      // one column thin: no overlap
      {Rect(0, 0, 9, 9), Rect(8, 0, 19, 9), 20},     // 2 x 10 of the smaller 100
      {Rect(0, 0, 9, 9), Rect(0, 0, 4, 4), 100},     // the small one lies inside
      {Rect(0, 0, 9, 9), Rect(0, 0, 9, 9), 100},     // equal
      {Rect(0, 0, 9, 9), Rect(20, 20, 29, 29), 0},   // apart
      {Rect(0, 0, 9, 9), Rect(5, 5, 24, 24), 25},    // 5 x 5 of the smaller 100
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(RectsOverlapPercent(c.A, c.B), c.percent);
    EXPECT_DOUBLE_EQ(RectsOverlapPercent(c.B, c.A), c.percent);
  }
}

TEST(RectsOverlapPercentTest, AreasBeyond32BitsRaise) {
  // 70001 x 70001 is 4900140001, more than 32 bits can hold even unsigned.
  EXPECT_THROW(RectsOverlapPercent(Rect(0, 0, 70000, 70000), Rect(1, 1, 70000, 70000)), EIntOverflow);
  // Here the width alone overflows: Right - Left is 4294967294, before any multiplication by the
  // height.
  EXPECT_THROW(RectsOverlapPercent(Rect(-2147483647, 0, 2147483647, 9), Rect(0, 0, 9, 9)), EIntOverflow);
}

TEST(Kernels, PresetsAreSetColumnByColumn) {
  // The outer index of columns is x, so each inner triple is a column read downwards, not a row.
  struct Preset {
    uint8_t type;
    double columns[3][3];
  };
  const Preset presets[] = {
      {1, {{1, 2, 1}, {0, 0, 0}, {-1, -2, -1}}}, {2, {{-1, -2, -1}, {0, 0, 0}, {1, 2, 1}}},
      {3, {{-1, 0, 1}, {-2, 0, 2}, {-1, 0, 1}}}, {4, {{1, 0, -1}, {2, 0, -2}, {1, 0, -1}}},
      {5, {{1, 1, 1}, {0, 0, 0}, {-1, -1, -1}}}, {6, {{-1, 0, 1}, {-1, 0, 1}, {-1, 0, 1}}},
      {0, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},    {7, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const auto& p : presets) {
    TKernel k;
    // A 4 x 5 kernel is larger than the preset and not square, which shows both that the cells
    // outside the 3 x 3 block stay 0 and that x and y are not exchanged. Types 0 and 7 have no
    // preset and leave zeros throughout.
    CreateKernel(k, 4, 5, p.type);
    ASSERT_EQ(k.Width, 4);
    ASSERT_EQ(k.Height, 5);
    ASSERT_EQ(k.Values.size(), 4u);
    for (int x = 0; x < 4; ++x) {
      ASSERT_EQ(k.Values[x].size(), 5u);
      for (int y = 0; y < 5; ++y)
        EXPECT_EQ(k.Values[x][y], (x < 3 && y < 3) ? p.columns[x][y] : 0.0) << int(p.type) << " " << x << y;
    }
  }
}

TEST(Kernels, SetKernel3x3AndFree) {
  TKernel k;
  CreateKernel(k, 3, 3, 7);
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) EXPECT_EQ(k.Values[x][y], 0.0);
  // The nine arguments fill one column after the other: 1 to 3 go to Values[0], 4 to 6 to
  // Values[1], so the eighth lands in Values[2][1].
  SetKernel3x3(k, 1, 2, 3, 4, 5, 6, 7, 8, 9);
  EXPECT_EQ(k.Values[0][0], 1);
  EXPECT_EQ(k.Values[0][2], 3);
  EXPECT_EQ(k.Values[1][0], 4);
  EXPECT_EQ(k.Values[2][1], 8);
  EXPECT_EQ(k.Values[2][2], 9);
  FreeKernel(k);
  EXPECT_EQ(k.Width, 0);
  EXPECT_EQ(k.Height, 0);
  EXPECT_TRUE(k.Values.empty());
}

// The presets and SetKernel3x3 write a 3 x 3 block: smaller kernels would be
// written past their end.
TEST(Kernels, TooSmallForThreeByThreeRaises) {
  TKernel k;
  EXPECT_THROW(CreateKernel(k, 2, 3, 1), ERangeError);
  EXPECT_THROW(CreateKernel(k, -1, 3, 0), ERangeError);
  // Type 0 writes no block, so a 2 x 2 kernel is legal until SetKernel3x3 is called on it.
  CreateKernel(k, 2, 2, 0);
  EXPECT_EQ(k.Values.size(), 2u);
  EXPECT_THROW(SetKernel3x3(k, 1, 2, 3, 4, 5, 6, 7, 8, 9), ERangeError);
  // Width and Height claim 3 but Values is still empty, so the check must look at the real storage
  // and not just at the two size fields.
  TKernel handMade;
  handMade.Width = handMade.Height = 3;
  EXPECT_THROW(SetKernel3x3(handMade, 1, 2, 3, 4, 5, 6, 7, 8, 9), ERangeError);
}

TEST(ColourConstants, MakeRGBQuadOrdersTheBytes) {
  RGBQUAD q = MakeRGBQuad(1, 2, 3);
  EXPECT_EQ(q.rgbRed, 1);
  EXPECT_EQ(q.rgbGreen, 2);
  EXPECT_EQ(q.rgbBlue, 3);
  EXPECT_EQ(q.rgbReserved, 0);
  EXPECT_EQ(RGBQuadDarkGreen.rgbGreen, 155);
  EXPECT_EQ(RGBQuadDarkGreen.rgbBlue, 55);
  EXPECT_EQ(TripleDarkGreen[0], 55);  // blue first
}

}  // namespace
