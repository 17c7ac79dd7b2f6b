/*
 * Exercises a line value with two forms: y = m*x + n when v is 0, and x = n when v is 1. Slope and
 * Vertical set such a line directly, and other tests derive one from points, a skew angle,
 * coefficients or another line, then compare fields, crossings and distances. A
 * default-constructed line counts as wiped, a third state. Where no answer exists, most checks
 * expect a marker such as 99999 or (-1, -1), while out-of-range coordinates and undefined
 * quotients raise.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/RThetaLine.h"

using namespace newvcl32;

namespace {

// Leaves p and the index fields as construction set them. The Text test depends on this, since an
// index that was not set must stay out of the output.
TRThetaLine Slope(double m, double n) {
  TRThetaLine L;
  L.v = 0;
  L.m = m;
  L.n = n;
  return L;
}

// The x position goes into n, and m is only a filler here.
TRThetaLine Vertical(double x) {
  TRThetaLine L;
  L.v = 1;
  L.m = 0;
  L.n = x;
  return L;
}

TEST(RThetaLine, WipedValue) {
  TRThetaLine L = Slope(2, 3);
  // Every field gets a value other than its wiped one first, so that a field Wipe forgot would
  // show up. The wiped values differ: p returns to 0 but the indices to -1.
  L.p = 4;
  L.i_theta = L.j_r = L.i_class = 5;
  EXPECT_FALSE(L.IsWipe());
  L.Wipe();
  EXPECT_TRUE(L.IsWipe());
  EXPECT_EQ(L.p, 0);
  EXPECT_EQ(L.i_theta, -1);
  EXPECT_EQ(L.j_r, -1);
  EXPECT_EQ(L.i_class, -1);
  EXPECT_EQ(L.m, -1.0);
  EXPECT_EQ(L.n, -1.0);
  EXPECT_EQ(L.v, -2);

  TRThetaLine copy;
  copy.CopyFrom(Slope(7, 8));
  EXPECT_EQ(copy.m, 7);
  Slope(9, 1).CopyTo(copy);
  EXPECT_EQ(copy.m, 9);
  EXPECT_EQ(copy.n, 1);
}

TEST(RThetaLine, FromTwoIntegerPoints) {
  TRThetaLine L;
  // The slope is (6 - 2) / (3 - 1) = 2 and the intercept 2 - 2 * 1 = 0. The point (0, 1) is then
  // |0 - 1| / sqrt(2 * 2 + 1) away.
  L.GetFrom2Points(TPoint{1, 2}, TPoint{3, 6});
  EXPECT_EQ(L.v, 0);
  EXPECT_EQ(L.m, 2);
  EXPECT_EQ(L.n, 0);
  EXPECT_FALSE(std::signbit(L.n));  // 0 / -2 is stored as +0
  EXPECT_EQ(L.p, -1);
  EXPECT_EQ(L.i_theta, -1);
  EXPECT_EQ(L.GetY(4), 8);
  EXPECT_EQ(L.GetX(8), 4);
  EXPECT_DOUBLE_EQ(L.Distance(0, 1), 1 / std::sqrt(5.0));

  L.GetFrom2Points(TPoint{5, 1}, TPoint{5, 9});
  EXPECT_EQ(L.v, 1);
  EXPECT_EQ(L.n, 5);
  EXPECT_EQ(L.m, 0);
  // A vertical line has no single y for an x, so GetY returns the marker 99999 whatever the
  // argument. GetX ignores its argument and returns n.
  EXPECT_EQ(L.GetY(-3), 99999);
  EXPECT_EQ(L.GetY(40), 99999);
  EXPECT_EQ(L.GetX(17), 5);
  // Only x matters for a vertical line: |8 - 5| = 3.
  EXPECT_EQ(L.Distance(TPoint{8, 100}), 3);

  L.GetFrom2Points(TPoint{0, 4}, TPoint{3, 4});
  EXPECT_EQ(L.GetX(1), 99999);  // horizontal
  // EXPECT_EQ treats -0 and +0 as equal, so the sign of a zero slope needs its own check.
  EXPECT_FALSE(std::signbit(L.m));
}

TEST(RThetaLine, FromTwoRealPoints) {
  TRThetaLine L;
  L.GetFrom2PointsD(TPointD{5, 1}, TPointD{5, 9});
  EXPECT_EQ(L.v, 1);
  EXPECT_EQ(L.n, 5);
  EXPECT_EQ(L.m, -1);  // left as wiped
  // The real-point version leaves p at 0, where the integer one sets -1.
  EXPECT_EQ(L.p, 0);

  L.GetFrom2PointsD(TPointD{0.5, 1}, TPointD{1.5, 3});
  EXPECT_EQ(L.v, 0);
  EXPECT_DOUBLE_EQ(L.m, 2);
  EXPECT_DOUBLE_EQ(L.n, 0);
  EXPECT_DOUBLE_EQ(L.Distance(TPointD{0, 1}), 1 / std::sqrt(5.0));
}

TEST(RThetaLine, FromPointAndSkew) {
  TRThetaLine L;
  // The skew is in degrees: tan 45 gives slope 1, and passing through (10, 0) gives n = 0 - 1 *
  // 10. The tolerances absorb the rounding of the tangent.
  L.GetFromPointAndSkew(TPoint{10, 0}, 45);
  EXPECT_EQ(L.v, 0);
  EXPECT_NEAR(L.m, 1, 1e-15);
  EXPECT_NEAR(L.n, -10, 1e-13);
  L.GetFromPointAndSkew(TPoint{10, 0}, -90);
  EXPECT_EQ(L.v, 1);
  EXPECT_EQ(L.n, 10);
  EXPECT_EQ(L.m, -1);
}

TEST(RThetaLine, Coefficients) {
  // The coefficients stand for A*y + B*x + C = 0, with A belonging to y. So y = 2x + 3 becomes 1,
  // -2, -3. Starting from 9 shows that all three are written.
  double A = 9, B = 9, C = 9;
  Vertical(5).GetABC(A, B, C);
  EXPECT_EQ(A, 0);
  EXPECT_EQ(B, 1);
  EXPECT_EQ(C, -5);
  Slope(2, 3).GetABC(A, B, C);
  EXPECT_EQ(A, 1);
  EXPECT_EQ(B, -2);
  EXPECT_EQ(C, -3);

  TRThetaLine L;
  L.p = 3;
  L.GetFromABC(0, 1, -5);
  EXPECT_EQ(L.v, 1);
  EXPECT_EQ(L.n, 5);
  EXPECT_EQ(L.m, -1);  // starts from the wiped value
  EXPECT_EQ(L.p, 0);
  L.GetFromABC(2, 4, 6);  // 2y + 4x + 6 = 0
  EXPECT_EQ(L.v, 0);
  EXPECT_EQ(L.m, -2);
  EXPECT_EQ(L.n, -3);
  // With A and B both 0 there is no line. The type of exception follows the quotient: 1 / 0 is a
  // division by zero, 0 / 0 an invalid operation.
  EXPECT_THROW(L.GetFromABC(0, 0, 1), EZeroDivide);
  EXPECT_THROW(L.GetFromABC(0, 0, 0), EInvalidOp);
  EXPECT_EQ(L.m, -2);  // unchanged by the failed calls
}

TEST(RThetaLine, ParallelAndPerpendicularThroughAPoint) {
  TRThetaLine L = Slope(2, 9);
  // Source and target are the same object, so the slope must survive until it has been used: n = 1
  // - 2 * 1 = -1.
  L.GetParToPoint(L, TPoint{1, 1});  // the line itself as R
  EXPECT_EQ(L.v, 0);
  EXPECT_EQ(L.m, 2);
  EXPECT_EQ(L.n, -1);
  L.GetParToPoint(Vertical(3), TPoint{4, 7});
  EXPECT_EQ(L.v, 1);
  EXPECT_EQ(L.n, 4);

  // The perpendicular slope is -1 / 2, and n = 3 + 0.5 * 2 = 4. The next two cases have no such
  // quotient to rely on: vertical turns into horizontal and the reverse.
  L.GetPerpToPointD(Slope(2, 0), 2, 3);
  EXPECT_EQ(L.v, 0);
  EXPECT_EQ(L.m, -0.5);
  EXPECT_EQ(L.n, 4);
  L.GetPerpToPoint(Vertical(3), 2, 6);
  EXPECT_EQ(L.v, 0);
  EXPECT_EQ(L.m, 0);
  EXPECT_EQ(L.n, 6);
  L.GetPerpToPoint(Slope(0, 5), 2, 6);
  EXPECT_EQ(L.v, 1);
  EXPECT_EQ(L.n, 2);
}

TEST(RThetaLine, CrossingOfTwoLines) {
  TPoint p{7, 7};
  // The return value is 0 for a real crossing and the distance for parallel lines, whose point is
  // set to (-1, -1).
  EXPECT_EQ(Slope(1, 0).Intersect(Slope(-1, 4), p), 0);
  EXPECT_EQ(p, (TPoint{2, 2}));

  TRThetaLine a = Slope(1, 0), b = Slope(1, 2);
  EXPECT_DOUBLE_EQ(a.Intersect(b, p), 2 / std::sqrt(2.0));
  EXPECT_EQ(p, (TPoint{-1, -1}));
  a.j_r = 10;
  b.j_r = 13;
  // Once both lines carry j_r, the distance is the difference of these indices, |10 - 13|, and no
  // longer the geometric one.
  EXPECT_EQ(a.Intersect(b, p), 3);
  // Equal angle indices count as parallel whatever the slopes.
  TRThetaLine c = Slope(3, 0), d = Slope(-3, 0);
  c.i_theta = d.i_theta = 4;
  // The result 0 alone could mean a crossing, as y = 3x and y = -3x do meet at (0, 0). The marker
  // point shows that they were handled as parallel.
  EXPECT_EQ(c.Intersect(d, p), 0);
  EXPECT_EQ(p, (TPoint{-1, -1}));

  // A vertical line against a sloped one, both ways round.
  EXPECT_EQ(Vertical(3).Intersect(Slope(1, 1), p), 0);
  EXPECT_EQ(p, (TPoint{3, 4}));
  // Cleared so that the second order cannot pass on the point left by the first.
  p = TPoint{};
  EXPECT_EQ(Slope(1, 1).Intersect(Vertical(3), p), 0);
  EXPECT_EQ(p, (TPoint{3, 4}));

  EXPECT_EQ(Vertical(3).Intersect(Vertical(7), p), 4);
  EXPECT_EQ(p, (TPoint{-1, -1}));
  EXPECT_EQ(TRThetaLine{}.Intersect(Slope(1, 5), p), 6);  // wiped: |n - R.n|

  // Two slope-form lines whose m and n are all -1 are not taken as parallel.
  EXPECT_THROW(Slope(-1, -1).Intersect(Slope(-1, -1), p), EInvalidOp);
}

TEST(RThetaLine, FarCrossingRaisesForThePointButNotForTheDistance) {
  // The lines meet at x of about -1e12, which no 32-bit coordinate can hold. Intersect raises and
  // leaves p alone, but Distance needs no point and reports 0 for crossing lines.
  const TRThetaLine a = Slope(1, 0), b = Slope(1 + 1e-12, 1);
  TPoint p{5, 5};
  EXPECT_THROW(a.Intersect(b, p), EIntOverflow);
  EXPECT_EQ(p, (TPoint{5, 5}));
  EXPECT_EQ(a.Distance(b), 0);
  EXPECT_DOUBLE_EQ(Slope(1, 0).Distance(Slope(1, 2)), std::sqrt(2.0));
}

TEST(RThetaLine, CrossingsWithRectangleSides) {
  TPoint P1, P2;
  // Right side first (10, 7), then the left side (0, 2).
  Slope(0.5, 2).Intersect(Rect(0, 0, 10, 10), P1, P2);
  EXPECT_EQ(P1, (TPoint{10, 7}));
  EXPECT_EQ(P2, (TPoint{0, 2}));

  // Between x = 0 and x = 10 this line runs from y = 50 to 55, outside the rectangle. This
  // overload marks a miss with -1000, the corner-point one with -1 for sloped lines.
  Slope(0.5, 50).Intersect(Rect(0, 0, 10, 10), P1, P2);
  EXPECT_EQ(P1, (TPoint{-1000, -1000}));
  EXPECT_EQ(P2, (TPoint{-1000, -1000}));

  // Sides parallel to the line do not cross it, even where R holds (-1, -1).
  Slope(0, 3).Intersect(Rect(-5, -5, 5, 5), P1, P2);
  EXPECT_EQ(P1, (TPoint{5, 3}));
  EXPECT_EQ(P2, (TPoint{-5, 3}));

  Vertical(4).Intersect(Rect(0, 0, 10, 10), P1, P2);
  EXPECT_EQ(P1, (TPoint{4, 0}));
  EXPECT_EQ(P2, (TPoint{4, 10}));
}

TEST(RThetaLine, CrossingsWithRectangleSidesKeepTheLastInP2) {
  // y = x crosses the top side at (0, 0), then the right and bottom sides at
  // (10, 10), then the left side at (0, 0) again: P2 holds the last.
  TPoint P1, P2;
  Slope(1, 0).Intersect(Rect(0, 0, 10, 10), P1, P2);
  EXPECT_EQ(P1, (TPoint{0, 0}));
  EXPECT_EQ(P2, (TPoint{0, 0}));
}

TEST(RThetaLine, CrossingOfASlopedLineWithAVerticalOneLiesOnBoth) {
  // The crossing's y comes from the sloped line's own intercept.
  TPoint p;
  // At x = 4 the sloped line gives 0.5 * 4 + 10 = 12, whichever line is the argument.
  Slope(0.5, 10).Intersect(Vertical(4), p);
  EXPECT_EQ(p, (TPoint{4, 12}));
  Vertical(4).Intersect(Slope(0.5, 10), p);
  EXPECT_EQ(p, (TPoint{4, 12}));
}

TEST(RThetaLine, CrossingsWithCornerPoints) {
  const TPoint TL{0, 0}, BR{10, 10};
  TPoint P1, P2;
  // Here the left side fills P1 before the right side fills P2, the reverse of the rectangle
  // overload.
  Slope(0, 5).Intersect(TL, BR, P1, P2);
  EXPECT_EQ(P1, (TPoint{0, 5}));
  EXPECT_EQ(P2, (TPoint{10, 5}));
  Slope(0, 20).Intersect(TL, BR, P1, P2);
  EXPECT_EQ(P1, (TPoint{-1, -1}));
  EXPECT_EQ(P2, (TPoint{-1, -1}));
  Slope(1, 2).Intersect(TL, BR, P1, P2);  // left (0, 2), bottom (8, 10)
  EXPECT_EQ(P1, (TPoint{0, 2}));
  EXPECT_EQ(P2, (TPoint{8, 10}));
  Vertical(3).Intersect(TPoint{2, 1}, BR, P1, P2);
  EXPECT_EQ(P1, (TPoint{3, 1}));
  EXPECT_EQ(P2, (TPoint{3, 10}));
  Vertical(30).Intersect(TPoint{2, 1}, BR, P1, P2);
  EXPECT_EQ(P1, (TPoint{1, -1}));
  EXPECT_EQ(P2, (TPoint{1, -1}));
}

TEST(RThetaLine, SidewaysMoves) {
  // The sign of the amount has no effect for horizontal and vertical lines: 3 and -3 both raise n
  // by 3.
  for (double amount : {3.0, -3.0}) {
    TRThetaLine L = Slope(0, 2);
    L.Scift(amount);
    EXPECT_EQ(L.n, 5);
    TRThetaLine V = Vertical(5);
    V.Scift(amount);
    EXPECT_EQ(V.n, 8);
  }
  TRThetaLine L = Slope(1, 0);
  // The amount is measured at right angles to the line, so n changes by sqrt(2) * sqrt(1 + 1 * 1)
  // = 2. For this rising line it goes down.
  L.Scift(std::sqrt(2.0L));
  EXPECT_DOUBLE_EQ(L.n, -2);
  EXPECT_EQ(L.m, 1);
  EXPECT_DOUBLE_EQ(L.Distance(Slope(1, 0)), std::sqrt(2.0));
  L.Scift(0);
  EXPECT_DOUBLE_EQ(L.n, -2);
}

TEST(RThetaLine, AnglesAndPerpendicularity) {
  EXPECT_DOUBLE_EQ(Slope(0, 0).GetAngWith(Slope(1, 0)), 45);
  // Here 1 + 2 * -0.5 is 0, so the tangent of the angle has no finite value, yet exactly 90 is
  // expected.
  EXPECT_EQ(Slope(2, 0).GetAngWith(Slope(-0.5, 0)), 90);

  struct Case {
    TRThetaLine a, b;
    bool perp;
  };
  // The tolerance of 0.01 lets a slope of 0.001 pass as horizontal against a vertical line, while
  // 0.5 does not. Several pairs appear in both orders because the answer must not depend on which
  // line is asked.
  const Case cases[] = {
      {Slope(2, 0), Slope(-0.5, 3), true},
      {Slope(1, 0), Slope(1, 0), false},
      {Vertical(3), Slope(0.001, 0), true},
      {Slope(0.001, 0), Vertical(3), true},
      {Vertical(3), Slope(0.5, 0), false},
      {Vertical(3), Vertical(8), false},
      {Slope(0, 0), Slope(1000, 0), true},
      {Slope(1000, 0), Slope(0, 0), true},
      {Slope(0, 0), Slope(0, 4), false},
      {TRThetaLine{}, Slope(-1, 0), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a.IsPerpTo(c.b, 0.01), c.perp);
}

TEST(RThetaLine, Text) {
  EXPECT_EQ(TRThetaLine{}.ToString(), " Wipe Line ");
  TRThetaLine L = Slope(0.5, 2);
  L.i_theta = 3;
  EXPECT_EQ(L.ToString(), " m:0.50000 n:2.00000 i_theta:3");
  // An index of 0 is a real value and is printed; only the unset ones are left out.
  L.j_r = 0;
  L.i_class = 12;
  EXPECT_EQ(L.ToString(), " m:0.50000 n:2.00000 i_theta:3 j_r:0 i_class:12");
  EXPECT_EQ(Vertical(7).ToString(), " perp n:7.00000");
  // Negative zero prints without its minus sign, and a NaN prints as a question mark.
  EXPECT_EQ(Slope(-0.0, -1234.5).ToString(), " m:0.00000 n:-1234.50000");
  EXPECT_EQ(Slope(std::nan(""), 1).ToString(), " m:? n:1.00000");
}

TEST(RThetaLine, CoordinatesBeyondIntegerRangeRaise) {
  // Both results would be 1e10, above the 32-bit limit of 2147483647.
  EXPECT_THROW(Slope(1e6, 0).GetY(10000), EIntOverflow);
  EXPECT_THROW(Slope(1e-6, 0).GetX(10000), EIntOverflow);
}

}  // namespace
