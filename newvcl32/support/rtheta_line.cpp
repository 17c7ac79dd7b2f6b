// Slope-intercept lines.
//
//   TRThetaLine::Wipe, IsWipe, CopyFrom, CopyTo, GetY, GetX
//   TRThetaLine::GetFrom2Points, GetFrom2PointsD, GetFromPointAndSkew
//   TRThetaLine::GetFromABC, GetABC, GetParToPoint, GetPerpToPointD, GetPerpToPoint
//   TRThetaLine::Distance, Intersect, Scift
//   TRThetaLine::GetAngWith, IsPerpTo, ToString
#include "support/RThetaLine.h"

#include <cmath>
#include <cstdlib>

#include "support/LineCoordinates.h"

namespace newvcl32 {

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288L;
// Below this a slope counts as horizontal when a perpendicular is built.
constexpr double kFlatSlope = 1.176470588235294e-308;

// The two-point constructors store a zero as +0.
double PlusZero(Extended v) {
  // The zero test comes after the conversion to double, so a tiny value that rounds to zero is
  // caught too. A height difference of 0 over a dx of -5 gives -0, which becomes +0.
  const double d = double(v);
  return d == 0 ? 0.0 : d;
}

// How two lines meet: the crossing in x, y when they cross; otherwise the
// distance that Intersect reports.
struct TCrossing {
  // While this is false, x and y hold no crossing. When it is true, result stays 0.
  bool crossed = false;
  Extended x = 0, y = 0;
  double result = 0;
};

// Shared by Distance and both the line and rectangle forms of Intersect. It works in unrounded
// coordinates and leaves the rounding to its callers.
TCrossing Cross(const TRThetaLine& L, const TRThetaLine& R) {
  TCrossing c;
  const bool slopeL = L.v == TRThetaLine::vSlope, slopeR = R.v == TRThetaLine::vSlope;
  if (slopeL && slopeR) {
    // In these fields -1 marks an unset value. Equal slopes therefore prove nothing when m and n
    // are -1 in both lines, while an equal i_theta other than -1 is enough by itself.
    const bool bothUnset = L.m == -1 && L.n == -1 && R.m == -1 && R.n == -1;
    const bool parallel =
        (L.i_theta != -1 && L.i_theta == R.i_theta) || (!bothUnset && L.m == R.m);
    if (parallel) {
      // With j_r set on both lines the distance is the difference of the two indexes, taken in 64
      // bits so that it cannot overflow. Otherwise it comes from the intercepts: slope 0.75 with
      // intercepts 0 and 5 gives 5 / 1.25 = 4.
      if (L.j_r != -1 && R.j_r != -1)
        c.result = double(std::llabs(int64_t(L.j_r) - R.j_r));
      else
        c.result = FDiv<Extended>(std::fabs(Extended(L.n) - R.n),
                                  std::sqrt(Extended(L.m) * L.m + 1));
      return c;
    }
    // Solves L.m*x + L.n = R.m*x + R.n. The quotient is rounded to double before y is computed
    // from it, so both coordinates belong to the same stored x.
    const double x = FDiv<Extended>(Extended(R.n) - L.n, Extended(L.m) - R.m);
    c.crossed = true;
    c.x = x;
    c.y = Extended(L.m) * x + L.n;
  } else if (L.v == TRThetaLine::vVertical && slopeR) {
    // A vertical line keeps its x in n. With L at x = 4 and R as y = 2x + 1, the crossing is (4,
    // 9).
    c.crossed = true;
    c.x = L.n;
    c.y = Extended(R.m) * L.n + R.n;
  } else if (slopeL && R.v == TRThetaLine::vVertical) {
    // The crossing lies on this line: its y comes from this line's own
    // intercept, not from R's (which is R's x).
    c.crossed = true;
    c.x = R.n;
    c.y = Extended(L.m) * R.n + L.n;
  } else {
    // Reached when both lines are vertical, where n holds x, and also for a wiped line, whose n is
    // used as it stands.
    c.result = std::fabs(Extended(L.n) - R.n);
  }
  return c;
}

std::string FormatNumber(double x) {
  if (!std::isfinite(x)) return "?";
  // Passing 0.0 for a zero drops the sign of -0. The loop below turns a decimal comma into a
  // point, so the text does not depend on the separator that Format writes.
  std::string s = Format("%3.5f", x == 0 ? 0.0 : x);
  for (char& ch : s)
    if (ch == ',') ch = '.';
  return s;
}

}  // namespace

// ---- Value and coordinates ---------------------------------------------------

void TRThetaLine::Wipe() { *this = TRThetaLine{}; }

bool TRThetaLine::IsWipe() const { return v == vWiped; }

void TRThetaLine::CopyFrom(const TRThetaLine& Fs) { *this = Fs; }

void TRThetaLine::CopyTo(TRThetaLine& Fs) const { Fs = *this; }

// A vertical line has no single y for an x, hence NoCoordinate.
int32_t TRThetaLine::GetY(int32_t X) const {
  if (v == vVertical) return NoCoordinate;
  return ToCoordinate(Extended(X) * m + n);
}

// The inverse of GetY: y = 2x + 1 at Y = 7 gives 3. A vertical line returns its x for any Y, and a
// horizontal one has no answer, which also keeps the division below away from zero.
int32_t TRThetaLine::GetX(int32_t Y) const {
  if (v == vVertical) return ToCoordinate(n);
  if (m == 0) return NoCoordinate;
  return ToCoordinate(FDiv<Extended>(Extended(Y) - n, m));
}

// ---- Construction --------------------------------------------------------------

void TRThetaLine::GetFrom2Points(const TPoint& P1, const TPoint& P2) {
  TRThetaLine L;
  // With the indexes at -1, Cross compares a line built here by slope and intercept.
  L.p = L.i_theta = L.j_r = L.i_class = -1;
  L.m = 0;
  L.n = 0;
  if (P1.X == P2.X) {
    L.v = vVertical;
    L.n = P1.X;
  } else {
    // Differences and products as whole numbers, so that only the quotient rounds.
    const Extended dx = Extended(int64_t(P1.X) - P2.X);
    L.v = vSlope;
    L.m = PlusZero(Extended(int64_t(P1.Y) - P2.Y) / dx);
    // The intercept comes straight from the points rather than from the rounded slope. For (1, 3)
    // and (3, 7), dx is -2, the slope is -4 / -2 = 2 and the intercept is (7*1 - 3*3) / -2 = 1.
    L.n = PlusZero(Extended(__int128(P2.Y) * P1.X - __int128(P1.Y) * P2.X) / dx);
  }
  *this = L;
}

void TRThetaLine::GetFrom2PointsD(const TPointD& P1, const TPointD& P2) {
  TRThetaLine L;
  const Extended dx = Extended(P1.X) - P2.X;
  // The test is exact: X values that differ at all give a sloped line, however steep.
  if (dx == 0) {
    L.v = vVertical;
    L.n = P1.X;
  } else {
    L.v = vSlope;
    L.m = PlusZero(FDiv<Extended>(Extended(P1.Y) - P2.Y, dx));
    L.n = PlusZero(FDiv<Extended>(Extended(P2.Y) * P1.X - Extended(P1.Y) * P2.X, dx));
  }
  *this = L;
}

// The skew is in degrees, and exactly 90 or -90 selects the vertical form. A skew of 45 through
// (2, 5) gives a slope of about 1 and an intercept of about 3.
void TRThetaLine::GetFromPointAndSkew(const TPoint& pt, double skew) {
  TRThetaLine L;
  if (std::fabs(skew) == 90) {
    L.v = vVertical;
    L.n = pt.X;
  } else {
    L.v = vSlope;
    L.m = std::tan(Extended(skew) * kPi / 180);
    L.n = pt.Y - Extended(pt.X) * L.m;
  }
  *this = L;
}

// The form here is A*y + B*x + C = 0, with A on y. This differs from TABCLine as ErrorLine uses
// it, where A goes with x and C stands on the other side, so coefficients cannot be passed across
// unchanged.
void TRThetaLine::GetFromABC(double A, double B, double C) {
  TRThetaLine L;
  if (A == 0) {
    L.v = vVertical;
    L.n = -FDiv<Extended>(C, B);
  } else {
    L.v = vSlope;
    L.m = -FDiv<Extended>(B, A);
    L.n = -FDiv<Extended>(C, A);
  }
  *this = L;
}

// Writes the same form that GetFromABC reads: y - m*x - n = 0 for a sloped line and x - n = 0
// otherwise. A wiped line takes the second branch too.
void TRThetaLine::GetABC(double& A, double& B, double& C) const {
  if (v == vSlope) {
    A = 1;
    B = -m;
    C = -n;
  } else {
    A = 0;
    B = 1;
    C = -n;
  }
}

// R is taken by value because Wipe clears this object first. With a reference, passing the line
// itself would lose its slope. A line of slope 2 through (3, 10) gets the intercept 10 - 6 = 4.
void TRThetaLine::GetParToPoint(TRThetaLine R, const TPoint& pt) {
  Wipe();
  if (R.v == vVertical) {
    v = vVertical;
    m = 0;
    n = pt.X;
  } else {
    v = vSlope;
    m = R.m;
    n = pt.Y - Extended(pt.X) * R.m;
  }
}

void TRThetaLine::GetPerpToPointD(TRThetaLine R, double x1, double y1) {
  TRThetaLine L;
  if (R.v == vVertical) {
    L.v = vSlope;
    L.m = 0;
    // The perpendicular to a vertical line is horizontal, so the point's y is the whole intercept.
    L.n = y1;
  } else if (std::fabs(R.m) > kFlatSlope) {
    L.v = vSlope;
    // Slopes multiply to -1. For R.m = 2 through (4, 1) the slope is -0.5 and the intercept 4 / 2
    // + 1 = 3. The kFlatSlope limit keeps 1 / R.m within the range of double.
    L.m = -FDiv<Extended>(1, R.m);
    L.n = FDiv<Extended>(x1, R.m) + y1;
  } else {
    L.v = vVertical;
    L.m = 0;
    L.n = x1;
  }
  *this = L;
}

void TRThetaLine::GetPerpToPoint(TRThetaLine R, int32_t x1, int32_t y1) {
  GetPerpToPointD(R, x1, y1);
}

// ---- Distances and crossings ---------------------------------------------------

double TRThetaLine::Distance(int32_t X, int32_t Y) const {
  return Distance(TPointD{double(X), double(Y)});
}

double TRThetaLine::Distance(const TPoint& pt) const { return Distance(pt.X, pt.Y); }

// The other point overloads end here. A sloped line uses |y - m*x - n| / sqrt(m*m + 1): for slope
// 0.75, intercept 1 and point (4, 9) that is 5 / 1.25 = 4.
double TRThetaLine::Distance(const TPointD& pt) const {
  if (v == vVertical) return std::fabs(Extended(pt.X) - n);
  return FDiv<Extended>(std::fabs(Extended(pt.Y) - Extended(pt.X) * m - n),
                        std::sqrt(Extended(m) * m + 1));
}

// Lines that cross have distance 0; otherwise this is the gap that Cross computes.
double TRThetaLine::Distance(const TRThetaLine& R) const { return Cross(*this, R).result; }

// Returns 0 for crossing lines and puts the rounded crossing in pt. Lines without a crossing put
// (-1, -1) there and return their distance.
double TRThetaLine::Intersect(const TRThetaLine& R, TPoint& pt) const {
  const TCrossing c = Cross(*this, R);
  if (c.crossed)
    pt = TPoint{ToCoordinate(c.x), ToCoordinate(c.y)};
  else
    pt = TPoint{-1, -1};
  return c.result;
}

void TRThetaLine::Intersect(const TRect& R, TPoint& P1, TPoint& P2) const {
  const TPoint topLeft{R.Left, R.Top}, topRight{R.Right, R.Top};
  const TPoint bottomRight{R.Right, R.Bottom}, bottomLeft{R.Left, R.Bottom};
  const TPoint ends[4][2] = {{topLeft, topRight},
                             {topRight, bottomRight},
                             {bottomRight, bottomLeft},
                             {bottomLeft, topLeft}};
  // Stays in the output for a point that is not found, so a line that misses the rectangle returns
  // (-1000, -1000) twice.
  TPoint q1{-1000, -1000}, q2{-1000, -1000};
  bool first = true;
  // Sides are tried in the order top, right, bottom, left, which fixes the order of the results.
  // For y = 5 and a rectangle from (0, 0) to (10, 10), P1 is (10, 5) and P2 is (0, 5).
  for (const auto& e : ends) {
    TRThetaLine side;
    side.GetFrom2Points(e[0], e[1]);
    const TCrossing c = Cross(*this, side);
    // A side parallel to the line has no crossing; its (-1, -1) marker is
    // not a point of the rectangle even where R holds it.
    if (!c.crossed) continue;
    // The bounds, edges included, are tested on the 64-bit values, so only coordinates inside the
    // rectangle are narrowed to int32_t.
    const int64_t x = RoundCoordinate(c.x), y = RoundCoordinate(c.y);
    if (x < R.Left || x > R.Right || y < R.Top || y > R.Bottom) continue;
    (first ? q1 : q2) = TPoint{int32_t(x), int32_t(y)};
    first = false;
  }
  P1 = q1;
  P2 = q2;
}

void TRThetaLine::Intersect(const TPoint& TL, const TPoint& BR, TPoint& P1, TPoint& P2) const {
  // One column left of the box, so a missing point can be told from a found one by its X.
  const int32_t none = CheckedSub<int32_t>(TL.X, 1);
  TPoint found[2] = {{none, -1}, {none, -1}};
  int count = 0;
  // Keeps the first two valid candidates and ignores later ones. Narrowing happens after the valid
  // check, so a far-off coordinate is not cut down to a false hit.
  auto offer = [&](int64_t x, int64_t y, bool valid) {
    if (valid && count < 2) found[count++] = TPoint{int32_t(x), int32_t(y)};
  };
  auto inColumns = [&](int64_t x) { return TL.X <= x && x <= BR.X; };
  auto inRows = [&](int64_t y) { return TL.Y <= y && y <= BR.Y; };
  if (v == vSlope) {
    // Edges are tried left, top, right, bottom. For y = x + 5 in a box from (0, 0) to (10, 10),
    // the left edge gives (0, 5), top and right fall outside, and the bottom gives (5, 10).
    const int64_t yLeft = RoundCoordinate(Extended(m) * TL.X + n);
    offer(TL.X, yLeft, inRows(yLeft));
    // A horizontal line has no single x on the top or bottom edge, and the division by m would
    // fail.
    if (m != 0) {
      const int64_t xTop = RoundCoordinate(FDiv<Extended>(Extended(TL.Y) - n, m));
      offer(xTop, TL.Y, inColumns(xTop));
    }
    const int64_t yRight = RoundCoordinate(Extended(m) * BR.X + n);
    offer(BR.X, yRight, inRows(yRight));
    if (m != 0) {
      const int64_t xBottom = RoundCoordinate(FDiv<Extended>(Extended(BR.Y) - n, m));
      offer(xBottom, BR.Y, inColumns(xBottom));
    }
  } else {
    const int64_t x = RoundCoordinate(n);
    offer(x, TL.Y, inColumns(x));
    offer(x, BR.Y, inColumns(x));
  }
  P1 = found[0];
  P2 = found[1];
}

// ---- Moves, angles and text ------------------------------------------------------

void TRThetaLine::Scift(Extended amount) {
  if (amount == 0) return;
  // These lines have no usable slope to divide by, so n moves directly by the size of amount,
  // whatever its sign.
  if (v != vSlope || m == 0) {
    n = n + std::fabs(amount);
    return;
  }
  const Extended slope = m;
  // Here d is the x part of a move of length amount at right angles to the line, and -d / slope is
  // the y part. For slope 0.75 and amount 4, d is 2.4 and n falls by 3.2 + 1.8 = 5, which is a
  // distance of 5 / 1.25 = 4.
  const Extended d = amount / std::sqrt(1 / (slope * slope) + 1);
  n = (n - d / slope) - d * slope;
}

double TRThetaLine::GetAngWith(const TRThetaLine& R1) const {
  const Extended c = Extended(R1.m) * m + 1;
  // Near-perpendicular slopes bring c close to 0, where the quotient below would blow up, so they
  // are reported as exactly 90. Otherwise the result is the unsigned angle in degrees: slopes 0
  // and 1 give 45.
  if (std::fabs(c) <= 0.1) return 90;
  return std::atan(std::fabs((Extended(R1.m) - m) / c)) * 180 / kPi;
}

// The meaning of th depends on the branch: a limit on the other line's slope when one line is
// vertical, on how far the product of slopes is from -1 when neither slope is 0, and on an angle
// in radians when one is 0.
bool TRThetaLine::IsPerpTo(const TRThetaLine& r2, double th) const {
  if (v < 0 || r2.v < 0) return false;
  // Two vertical lines are parallel; their m fields are leftovers.
  if (v == vVertical && r2.v == vVertical) return false;
  if (v == vVertical) return std::fabs(r2.m) <= th;
  if (r2.v == vVertical) return std::fabs(m) <= th;
  // Slopes 2 and -0.5 multiply to -1, so the value compared with th is 0.
  if (m != 0 && r2.m != 0) return std::fabs(Extended(m) * r2.m + 1) <= th;
  // 1.57 stands for a right angle here.
  const double other = m == 0 ? r2.m : m;
  return std::fabs(std::fabs(std::atan(Extended(other))) - 1.57L) <= th;
}

std::string TRThetaLine::ToString() const {
  std::string s;
  if (v == vWiped)
    s = " Wipe Line ";
  else if (v == vVertical)
    s = " perp n:" + FormatNumber(n);
  else
    s = " m:" + FormatNumber(m) + " n:" + FormatNumber(n);
  // Negative indexes count as unset and are left out of the text.
  if (i_theta >= 0) s += Format(" i_theta:%d", i_theta);
  if (j_r >= 0) s += Format(" j_r:%d", j_r);
  if (i_class >= 0) s += Format(" i_class:%d", i_class);
  return s;
}

}  // namespace newvcl32
