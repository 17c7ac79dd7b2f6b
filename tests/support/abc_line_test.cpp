/*
 * Checks a line held as the coefficients of A·x + B·y = C: how two points form it, how it is
 * classified, and the coordinates, distances, nearest points and rectangle crossings computed from
 * it. Most tests build a line from integer points; the others write the coefficients directly to
 * reach fractional offsets and degenerate lines. Integer results round halves to even, and that
 * rounding carries over into the Manhattan distances, the nearest points and the crossings. A line
 * whose A and B are both zero has no direction, so the geometric queries raise instead of
 * answering.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/ABCLine.h"
#include "ImageFixtures.h"
#include "support/line_fixtures.h"

using namespace newvcl32;
using fixtures::ExpectLine;
using fixtures::ExpectMessage;

namespace {

// For distinct points off a common row or column, A = y1 - y2, B = x2 - x1 and C = A·x1 + B·y1,
// with no reduction by a common factor. Vertical and horizontal lines are instead stored with a
// coefficient of 1.
TABCLine Through(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  TABCLine L;
  L.SetFrom2Points(x1, y1, x2, y2);
  return L;
}

TEST(ABCLine, TwoPointsGiveVerticalHorizontalOrGeneralLine) {
  ExpectLine(Through(3, 5, 3, 9), 1, 0, 3);
  ExpectLine(Through(2, 7, 9, 7), 0, 1, 7);
  ExpectLine(Through(0, 0, 4, 2), -2, 4, 0);
  ExpectLine(Through(4, 4, 4, 4), 1, 0, 4);  // equal points: the vertical line
  ExpectLine(Through(0, 0, 2, 1), -1, 2, 0);

  TABCLine L;
  L.SetFrom2Points(TPoint{1, 2}, TPoint{3, 7});
  // Here A = 2 - 7 = -5, B = 3 - 1 = 2 and C = -5·1 + 2·2 = -1. The fitting points below carry
  // different inlier marks and still give the same line.
  ExpectLine(L, -5, 2, -1);
  L.SetFrom2Points(TLineFittingPoint{1, 2, true}, TLineFittingPoint{3, 7, false});
  ExpectLine(L, -5, 2, -1);
}

// The differences reach 2^32 - 1, beyond 32 bits, and the products in C need more digits than a
// double holds. C itself is small, -(2^32 - 1), so rounding the products before adding them could
// spoil it.
TEST(ABCLine, TwoPointsAtTheExtremesAreFormedExactly) {
  const int32_t lo = INT32_MIN, hi = INT32_MAX;
  const TABCLine L = Through(lo, hi, hi, lo);
  EXPECT_EQ(L.A, double(int64_t(hi) - lo));
  EXPECT_EQ(L.B, double(int64_t(hi) - lo));
  EXPECT_EQ(L.C, double(__int128(hi) * hi - __int128(lo) * lo));
}

TEST(ABCLine, CoordinatesRoundHalvesToEven) {
  const TABCLine L = Through(0, 0, 4, 2);
  EXPECT_EQ(L.GetY(2), 1);
  EXPECT_EQ(L.GetX(1), 2);
  const TABCLine H = Through(0, 0, 2, 1);
  EXPECT_EQ(H.GetY(1), 0);  // 0.5
  EXPECT_EQ(H.GetY(3), 2);  // 1.5
  EXPECT_EQ(H.GetY(5), 2);  // 2.5
}

// LineType compares just A and B with zero, while IsIndeterminated looks at C too. So {0, 0, 5}
// has the indeterminate type but is not reported as indeterminated, and NaN coefficients, being
// unequal to zero, count as oblique and as indeterminated at once.
TEST(ABCLine, TypeTests) {
  struct Case {
    TABCLine L;
    TLineType type;
    bool oblique, horizontal, vertical, indeterminated;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {{1, 2, 3}, ltOblique, true, false, false, false},
      {{0, 2, 3}, ltHorizontal, false, true, false, false},
      {{2, 0, 3}, ltVertical, false, false, true, false},
      {{0, 0, 5}, ltIndeterminated, false, false, false, false},
      {{0, 0, 0}, ltIndeterminated, false, false, false, true},
      {{nan, nan, nan}, ltOblique, true, false, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.L.LineType(), c.type);
    EXPECT_EQ(c.L.IsOblique(), c.oblique);
    EXPECT_EQ(c.L.IsHorizontal(), c.horizontal);
    EXPECT_EQ(c.L.IsVertical(), c.vertical);
    EXPECT_EQ(c.L.IsIndeterminated(), c.indeterminated);
  }
  TABCLine L{0, 0, 5};
  L.Reset();
  EXPECT_TRUE(L.IsIndeterminated());
  EXPECT_EQ(L.LineType(), ltIndeterminated);
}

// The slope is -A/B and the intercept C/B. The first line has A = -4, B = 2 and C = 2, which gives
// 2 and 1.
TEST(ABCLine, SlopeAndIntercept) {
  double m = 7, n = 8;
  Through(0, 1, 2, 5).GetSlopeAndIntercept(m, n);
  EXPECT_DOUBLE_EQ(m, 2);
  EXPECT_DOUBLE_EQ(n, 1);
  TABCLine{0, 2, 6}.GetSlopeAndIntercept(m, n);
  EXPECT_EQ(m, 0);
  // Negating a zero A leaves a negative zero, which compares equal to 0, so the sign bit is
  // checked separately.
  EXPECT_TRUE(std::signbit(m));
  EXPECT_EQ(n, 3);

  m = 7, n = 8;
  // A zero B is what raises; the horizontal line above was accepted. The outputs must keep their
  // earlier values when it does.
  for (const TABCLine& L : {TABCLine{2, 0, 6}, TABCLine{0, 0, 0}}) {
    ExpectMessage([&] { L.GetSlopeAndIntercept(m, n); },
                  "Slope and intercept not calculable as line is not oblique");
    EXPECT_EQ(m, 7);
    EXPECT_EQ(n, 8);
  }
}

// The offset is C/B for a horizontal line and C/A for a vertical one, unrounded. With both
// coefficients zero the division itself raises: 5/0 as a zero divide, 0/0 as an invalid operation.
TEST(ABCLine, HorizontalOrVerticalOffset) {
  EXPECT_EQ((TABCLine{0, 2, 5}).GetHorzOrVertOffset(), 2.5);
  EXPECT_EQ((TABCLine{4, 0, 6}).GetHorzOrVertOffset(), 1.5);
  EXPECT_THROW((TABCLine{1, 1, 1}).GetHorzOrVertOffset(), Exception);
  EXPECT_THROW((TABCLine{0, 0, 5}).GetHorzOrVertOffset(), EZeroDivide);
  EXPECT_THROW((TABCLine{0, 0, 0}).GetHorzOrVertOffset(), EInvalidOp);
}

TEST(ABCLine, CoordinatesAcrossAZeroCoefficientRaise) {
  EXPECT_THROW((TABCLine{0, 1, 3}).GetX(2), EZeroDivide);
  EXPECT_THROW((TABCLine{1, 0, 3}).GetY(2), EZeroDivide);
  // The numerator C - A·x is 0 here, so this is 0/0 and raises a different exception from the 1/0
  // of the lines above.
  EXPECT_THROW((TABCLine{1, 0, 0}).GetY(0), EInvalidOp);
}

TEST(ABCLine, CoordinateBeyondIntegerRangeRaisesInsteadOfWrapping) {
  const TABCLine L = Through(0, 0, 1 << 30, 1);  // nearly flat
  EXPECT_EQ(L.GetX(1), 1 << 30);
  // The line is -x + 2^30·y = 0, so row 4 lies at x = 2^32, which does not fit the 32-bit result.
  EXPECT_THROW(L.GetX(4), EIntOverflow);
}

TEST(ABCLine, PerpendicularDistance) {
  const TABCLine L = Through(0, 0, 4, 3);  // 3x - 4y = 0
  // The distance is |A·x + B·y - C| over the length of (A, B): 4·5 / 5 = 4 for this point.
  EXPECT_DOUBLE_EQ(L.DistanceHortogonalFromPoint(0, 5), 4);
  EXPECT_DOUBLE_EQ(L.DistanceHortogonalFromPoint(TPoint{5, 0}), 3);
  EXPECT_DOUBLE_EQ(L.DistanceHortogonalFromPoint(TLineFittingPoint{8, 6, false}), 0);
  EXPECT_EQ((TABCLine{0, 2, 5}).DistanceHortogonalFromPoint(9, 1), 1.5);
  EXPECT_EQ((TABCLine{2, 0, 5}).DistanceHortogonalFromPoint(4, 9), 1.5);
  ExpectMessage([] { (TABCLine{0, 0, 5}).DistanceHortogonalFromPoint(1, 1); },
                "DistanceHortogonalFromPoint: the line is undefined!");
}

// The distance is the smaller of the horizontal and the vertical move to the line. An oblique line
// measures to rounded coordinates, whereas horizontal and vertical lines keep the fraction, as in
// 1.5 and 2.5 below.
TEST(ABCLine, ManhattanDistance) {
  const TABCLine L = Through(0, 0, 2, 1);  // y = x/2
  // From (3, 0): x at row 0 is 0 (distance 3), y at column 3 is Round(1.5) = 2.
  EXPECT_EQ(L.DistanceManhattanFromPoint(3, 0), 2);
  EXPECT_EQ(L.DistanceManhattanFromPoint(TPoint{1, 4}), 4);  // GetY(1) = 0; GetX(4) = 8
  EXPECT_EQ((TABCLine{0, 2, 5}).DistanceManhattanFromPoint(TLineFittingPoint{7, 1, true}), 1.5);
  EXPECT_EQ((TABCLine{2, 0, 5}).DistanceManhattanFromPoint(0, 7), 2.5);
  ExpectMessage([] { (TABCLine{0, 0, 0}).DistanceManhattanFromPoint(1, 1); },
                "DistanceManhattanFromPoint: the line is undefined!");
}

// The result is the foot of the perpendicular. The fitting point overload also copies the inlier
// mark from its input.
TEST(ABCLine, NearestHortogonalPoint) {
  const TABCLine diagonal = Through(0, 0, 1, 1);
  EXPECT_EQ(diagonal.NearestHortogonalPoint(TPoint{2, 0}), (TPoint{1, 1}));
  EXPECT_EQ((TABCLine{0, 1, 3}).NearestHortogonalPoint(TPoint{5, 9}), (TPoint{5, 3}));
  EXPECT_EQ((TABCLine{2, 0, 8}).NearestHortogonalPoint(TPoint{5, 9}), (TPoint{4, 9}));
  const TLineFittingPoint q = diagonal.NearestHortogonalPoint(TLineFittingPoint{0, 4, true});
  EXPECT_EQ(q.x, 2);
  EXPECT_EQ(q.y, 2);
  EXPECT_TRUE(q.inlier);
  ExpectMessage([] { (TABCLine{0, 0, 1}).NearestHortogonalPoint(TPoint{1, 1}); },
                "NearestHortogonalPoint: the line is undefined!");
}

// The point moves along one axis, the one with the shorter move. For the first line, (1, 4) would
// need 7 columns but just 4 rows, so its x stays and y becomes Round(0.5) = 0.
TEST(ABCLine, NearestManhattanPoint) {
  const TABCLine L = Through(0, 0, 2, 1);  // y = x/2
  EXPECT_EQ(L.NearestManhattanPoint(TPoint{1, 4}), (TPoint{1, 0}));   // vertical move 4
  const TABCLine steep = Through(0, 0, 1, 2);  // y = 2x
  EXPECT_EQ(steep.NearestManhattanPoint(TPoint{0, 5}), (TPoint{2, 5}));  // horizontal move 2
  const TABCLine D = Through(0, 0, 1, 1);
  EXPECT_EQ(D.NearestManhattanPoint(TPoint{3, 1}), (TPoint{3, 3}));   // tie keeps x
  // The offset 2.5 rounds down to 2 and the 3.5 of the next line up to 4, both to the even
  // neighbour.
  EXPECT_EQ((TABCLine{0, 2, 5}).NearestManhattanPoint(TPoint{7, 9}), (TPoint{7, 2}));
  EXPECT_EQ((TABCLine{2, 0, 7}).NearestManhattanPoint(TPoint{7, 9}), (TPoint{4, 9}));
  const TLineFittingPoint q = steep.NearestManhattanPoint(TLineFittingPoint{0, 5, false});
  EXPECT_EQ(q.x, 2);
  EXPECT_EQ(q.y, 5);
  EXPECT_FALSE(q.inlier);
  ExpectMessage([] { (TABCLine{0, 0, 0}).NearestManhattanPoint(TPoint{1, 1}); },
                "NearestManhattanPoint: the line is undefined!");
}

TEST(ABCLine, CrossingsWithARectangle) {
  const TRect R = Rect(0, 0, 10, 10);
  TPoint P1{-5, -5}, P2{-6, -6};
  // Each of these corners lies on two edges, yet the two points must come out as opposite corners,
  // not the same corner twice. The right and bottom edges count as inside.
  EXPECT_TRUE(Through(0, 0, 10, 10).IntersectionPointInRect(R, P1, P2));
  EXPECT_EQ(P1, (TPoint{0, 0}));
  EXPECT_EQ(P2, (TPoint{10, 10}));

  // A corner touched by the line qualifies by its row and by its column.
  EXPECT_TRUE(Through(0, 0, -1, 1).IntersectionPointInRect(R, P1, P2));
  EXPECT_EQ(P1, (TPoint{0, 0}));
  EXPECT_EQ(P2, (TPoint{0, 0}));

  // Horizontal and vertical lines answer True even outside the rectangle.
  EXPECT_TRUE((TABCLine{0, 1, 20}).IntersectionPointInRect(R, P1, P2));
  EXPECT_EQ(P1, (TPoint{0, 20}));
  EXPECT_EQ(P2, (TPoint{10, 20}));
  EXPECT_TRUE((TABCLine{2, 0, 7}).IntersectionPointInRect(R, P1, P2));
  EXPECT_EQ(P1, (TPoint{4, 0}));  // Round(3.5)
  EXPECT_EQ(P2, (TPoint{4, 10}));

  ExpectMessage([&] { (TABCLine{0, 0, 0}).IntersectionPointInRect(R, P1, P2); },
                "IntersectionPointsInRect: the line is undefined!");
  // The points still hold the previous answer, since an undefined line raises before anything is
  // written.
  EXPECT_EQ(P1, (TPoint{4, 0}));
}

TEST(ABCLine, OneCrossingLeavesTheSecondPointAlone) {
  // y = 3x - 30.6 meets the top row at Round(10.2) = 10 and misses the rest.
  const TABCLine L{3, -1, 30.6};
  const TRect R = Rect(0, 0, 10, 10);
  TPoint P1{-5, -5}, P2{-6, -6};
  // False means fewer than two crossings, not that nothing was written: the first point is already
  // set. At column 10, y is -0.6, which rounds to -1 and misses.
  EXPECT_FALSE(L.IntersectionPointInRect(R, P1, P2));
  EXPECT_EQ(P1, (TPoint{10, 0}));
  EXPECT_EQ(P2, (TPoint{-6, -6}));

  TLineFittingPoint F1{-5, -5, false}, F2{-6, -6, true};
  EXPECT_FALSE(L.IntersectionPointInRect(R, F1, F2));
  EXPECT_EQ(F1.x, 10);
  EXPECT_EQ(F1.y, 0);
  // The marks record which points were found: the first is set, and the second is cleared although
  // its coordinates stay.
  EXPECT_TRUE(F1.inlier);
  EXPECT_EQ(F2.x, -6);
  EXPECT_FALSE(F2.inlier);

  // Horizontal lines fill both points and leave the marks as they were.
  F1.inlier = false;
  F2.inlier = true;
  EXPECT_TRUE((TABCLine{0, 1, 4}).IntersectionPointInRect(R, F1, F2));
  EXPECT_EQ(F1.x, 0);
  EXPECT_EQ(F2.x, 10);
  EXPECT_EQ(F2.y, 4);
  EXPECT_FALSE(F1.inlier);
  EXPECT_TRUE(F2.inlier);
}

TEST(ABCLine, TwoCrossingsMarkBothFittingPoints) {
  // y = x/2 + 1 leaves the rectangle through the left column at (0, 1) and
  // the right column at (10, 6); the top and bottom rows miss it.
  const TABCLine L = Through(0, 1, 2, 2);
  TLineFittingPoint F1{-5, -5, false}, F2{-6, -6, false};
  EXPECT_TRUE(L.IntersectionPointInRect(Rect(0, 0, 10, 10), F1, F2));
  EXPECT_EQ(F1.x, 0);
  EXPECT_EQ(F1.y, 1);
  EXPECT_EQ(F2.x, 10);
  EXPECT_EQ(F2.y, 6);
  EXPECT_TRUE(F1.inlier);
  EXPECT_TRUE(F2.inlier);

  // A line that misses the rectangle clears both marks and moves nothing.
  F1 = {-5, -5, true};
  F2 = {-6, -6, true};
  EXPECT_FALSE(Through(0, 50, 2, 51).IntersectionPointInRect(Rect(0, 0, 10, 10), F1, F2));
  EXPECT_EQ(F1.x, -5);
  EXPECT_EQ(F2.y, -6);
  EXPECT_FALSE(F1.inlier);
  EXPECT_FALSE(F2.inlier);
}

TEST(ABCLine, NearlyFlatLineDoesNotWrapIntoTheRectangle) {
  // x at row 4 is 2^32, which a 32-bit wrap would turn into column 0.
  const TABCLine L = Through(0, 0, 1 << 30, 1);
  TPoint P1{-1, -1}, P2{-1, -1};
  // GetX raises for such a row, but here the crossing merely counts as a miss and the call answers
  // False.
  EXPECT_FALSE(L.IntersectionPointInRect(Rect(0, 4, 10, 10), P1, P2));
  EXPECT_EQ(P1, (TPoint{-1, -1}));
}

}  // namespace
