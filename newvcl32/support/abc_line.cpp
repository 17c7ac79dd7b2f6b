// Lines in implicit form.
//
//   TABCLine::IsHorizontal, IsVertical, IsOblique, IsIndeterminated, LineType
//   TABCLine::GetSlopeAndIntercept, GetHorzOrVertOffset, GetX, GetY
//   TABCLine::Reset, SetFrom2Points
//   TABCLine::DistanceHortogonalFromPoint, DistanceManhattanFromPoint
//   TABCLine::NearestHortogonalPoint, NearestManhattanPoint
//   TABCLine::IntersectionPointInRect
#include "support/ABCLine.h"

#include <algorithm>
#include <cmath>

#include "platform/Runtime.h"
#include "support/LineCoordinates.h"

namespace newvcl32 {

namespace {

// Solves Ax + By = C for x and rounds it, so A must not be zero. The line through (0,0) and (4,2)
// has A = -2, B = 4, C = 0, and row 1 gives (0 - 1 x 4) / -2 = 2. The result is 64 bits wide
// because a nearly horizontal line can meet a row far outside the 32-bit range.
int64_t XAtRow(const TABCLine& L, int32_t Y) {
  return RoundCoordinate(FDiv<Extended>(Extended(L.C) - Extended(Y) * L.B, L.A));
}

int64_t YAtColumn(const TABCLine& L, int32_t X) {
  return RoundCoordinate(FDiv<Extended>(Extended(L.C) - Extended(X) * L.A, L.B));
}

// C/B for a horizontal line, C/A for a vertical one.
Extended HorizontalOffset(const TABCLine& L) { return FDiv<Extended>(L.C, L.B); }
Extended VerticalOffset(const TABCLine& L) { return FDiv<Extended>(L.C, L.A); }

// Both ends belong to the range. The value is compared while still 64 bits wide, so a far crossing
// is rejected before take narrows it.
bool InRange(int64_t v, int32_t lo, int32_t hi) { return lo <= v && v <= hi; }

// Up to two crossings of an oblique line with the border of R, in the order
// top row, bottom row, left column, right column.
int ObliqueCrossings(const TABCLine& L, const TRect& R, TPoint Hits[2]) {
  // Counts each side that is met but stores two points at most, which keeps the write inside Hits.
  // The diagonal of a square from (0,0) to (10,10) meets all four sides: the two rows supply both
  // ends, found reaches 4 and the final min brings it back to 2.
  int found = 0;
  auto take = [&](int64_t x, int64_t y) {
    if (found < 2) Hits[found] = TPoint{int32_t(x), int32_t(y)};
    ++found;
  };
  const int64_t xTop = XAtRow(L, R.Top);
  if (InRange(xTop, R.Left, R.Right)) take(xTop, R.Top);
  const int64_t xBottom = XAtRow(L, R.Bottom);
  if (InRange(xBottom, R.Left, R.Right)) take(xBottom, R.Bottom);
  const int64_t yLeft = YAtColumn(L, R.Left);
  if (InRange(yLeft, R.Top, R.Bottom)) take(R.Left, yLeft);
  const int64_t yRight = YAtColumn(L, R.Right);
  if (InRange(yRight, R.Top, R.Bottom)) take(R.Right, yRight);
  return std::min(found, 2);
}

}  // namespace

// ---- Classification --------------------------------------------------------

bool TABCLine::IsHorizontal() const { return A == 0 && B != 0; }
bool TABCLine::IsVertical() const { return A != 0 && B == 0; }
bool TABCLine::IsOblique() const { return A != 0 && B != 0; }

bool TABCLine::IsIndeterminated() const {
  return (A == 0 && B == 0 && C == 0) || (std::isnan(A) && std::isnan(B) && std::isnan(C));
}

TLineType TABCLine::LineType() const {
  if (A != 0) return B != 0 ? ltOblique : ltVertical;
  return B != 0 ? ltHorizontal : ltIndeterminated;
}

// ---- Coefficients and coordinates ------------------------------------------

void TABCLine::GetSlopeAndIntercept(double& m, double& n) const {
  // Only a zero B is refused, since both results divide by it; a horizontal line passes with slope
  // zero. The points (0,1) and (2,5) give A = -4, B = 2, C = 2, hence slope 2 and intercept 1.
  if (B == 0) throw Exception("Slope and intercept not calculable as line is not oblique");
  const double slope = -FDiv<Extended>(A, B);
  const double intercept = FDiv<Extended>(C, B);
  m = slope;
  n = intercept;
}

double TABCLine::GetHorzOrVertOffset() const {
  if (A == 0) return HorizontalOffset(*this);
  if (B == 0) return VerticalOffset(*this);
  throw Exception("GetHorzOrVertOffset: the line is neither horizontal nor vertical!");
}

int32_t TABCLine::GetX(int32_t Y) const { return CheckedCast<int32_t>(XAtRow(*this, Y)); }
int32_t TABCLine::GetY(int32_t X) const { return CheckedCast<int32_t>(YAtColumn(*this, X)); }

void TABCLine::Reset() { A = B = C = 0; }

void TABCLine::SetFrom2Points(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // Tested first, so two equal points give the vertical line through them rather than a line with
  // no direction.
  if (X1 == X2) {
    A = 1;
    B = 0;
    C = X1;
  } else if (Y1 == Y2) {
    A = 0;
    B = 1;
    C = Y1;
  } else {
    // Whole numbers first, so that C is rounded once when stored.
    A = double(int64_t(Y1) - Y2);
    // The difference of two 32-bit coordinates can need 33 bits, and a product of two more digits
    // than a double holds, hence the whole-number steps. (1,2) and (3,6) give A = -4, B = 2 and C
    // = 3 x 2 - 1 x 6 = 0.
    B = double(int64_t(X2) - X1);
    C = double(__int128(X2) * Y1 - __int128(X1) * Y2);
  }
}

void TABCLine::SetFrom2Points(const TPoint& P1, const TPoint& P2) {
  SetFrom2Points(P1.X, P1.Y, P2.X, P2.Y);
}

void TABCLine::SetFrom2Points(const TLineFittingPoint& P1, const TLineFittingPoint& P2) {
  SetFrom2Points(P1.x, P1.y, P2.x, P2.y);
}

// ---- Distances ---------------------------------------------------------------

double TABCLine::DistanceHortogonalFromPoint(int32_t X, int32_t Y) const {
  switch (LineType()) {
    case ltOblique:
      // A and B both differ from zero in this case, so the root is a usable divisor. For 3x + 4y =
      // 25 and the point (0,0) the result is 25 / 5 = 5.
      return FDiv<Extended>(std::fabs(Extended(X) * A + Extended(Y) * B - C),
                            std::sqrt(Extended(A) * A + Extended(B) * B));
    case ltHorizontal:
      return std::fabs(Y - HorizontalOffset(*this));
    case ltVertical:
      return std::fabs(X - VerticalOffset(*this));
    default:
      throw Exception("DistanceHortogonalFromPoint: the line is undefined!");
  }
}

double TABCLine::DistanceHortogonalFromPoint(const TPoint& P) const {
  return DistanceHortogonalFromPoint(P.X, P.Y);
}

double TABCLine::DistanceHortogonalFromPoint(const TLineFittingPoint& P) const {
  return DistanceHortogonalFromPoint(P.x, P.y);
}

// For an oblique line the result is the smaller of the horizontal and the vertical gap: with y =
// 2x and the point (4,0) these are 4 and 8, so 4. The crossings are rounded first, so an oblique
// line gives a whole number while the other two types keep fractions.
double TABCLine::DistanceManhattanFromPoint(int32_t X, int32_t Y) const {
  switch (LineType()) {
    case ltOblique: {
      const int64_t dx = XAtRow(*this, Y) - X;
      const int64_t dy = YAtColumn(*this, X) - Y;
      return double(std::min(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy));
    }
    case ltHorizontal:
      return std::fabs(Y - HorizontalOffset(*this));
    case ltVertical:
      return std::fabs(X - VerticalOffset(*this));
    default:
      throw Exception("DistanceManhattanFromPoint: the line is undefined!");
  }
}

double TABCLine::DistanceManhattanFromPoint(const TPoint& P) const {
  return DistanceManhattanFromPoint(P.X, P.Y);
}

double TABCLine::DistanceManhattanFromPoint(const TLineFittingPoint& P) const {
  return DistanceManhattanFromPoint(P.x, P.y);
}

// ---- Nearest points ----------------------------------------------------------

TPoint TABCLine::NearestHortogonalPoint(const TPoint& P) const {
  if (A == 0 && B == 0) throw Exception("NearestHortogonalPoint: the line is undefined!");
  // One projection formula serves all three line types: with a = 0 it reduces to (P.X, c / b). For
  // 3x + 4y = 25 and (0,0), d is 25 and the point is (3,4).
  const Extended a = A, b = B, c = C;
  const Extended d = a * a + b * b;
  const int32_t x = ToCoordinate(FDiv<Extended>(b * (b * P.X - a * P.Y) + a * c, d));
  const int32_t y = ToCoordinate(FDiv<Extended>(a * (a * P.Y - b * P.X) + b * c, d));
  return TPoint{x, y};
}

TLineFittingPoint TABCLine::NearestHortogonalPoint(const TLineFittingPoint& P) const {
  const TPoint q = NearestHortogonalPoint(TPoint{P.x, P.y});
  // Starting from a copy of P keeps its other fields, such as inlier; only the coordinates move
  // onto the line.
  TLineFittingPoint r = P;
  r.x = q.X;
  r.y = q.Y;
  return r;
}

TPoint TABCLine::NearestManhattanPoint(const TPoint& P) const {
  switch (LineType()) {
    case ltOblique: {
      const int64_t gx = XAtRow(*this, P.Y);
      const int64_t gy = YAtColumn(*this, P.X);
      const int64_t dx = P.X - gx, dy = P.Y - gy;
      // A tie moves the point vertically. Only the chosen crossing is narrowed, since the other
      // may lie beyond 32 bits without being needed.
      if ((dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy)) return TPoint{CheckedCast<int32_t>(gx), P.Y};
      return TPoint{P.X, CheckedCast<int32_t>(gy)};
    }
    case ltHorizontal:
      return TPoint{P.X, ToCoordinate(HorizontalOffset(*this))};
    case ltVertical:
      return TPoint{ToCoordinate(VerticalOffset(*this)), P.Y};
    default:
      throw Exception("NearestManhattanPoint: the line is undefined!");
  }
}

TLineFittingPoint TABCLine::NearestManhattanPoint(const TLineFittingPoint& P) const {
  const TPoint q = NearestManhattanPoint(TPoint{P.x, P.y});
  TLineFittingPoint r = P;
  r.x = q.X;
  r.y = q.Y;
  return r;
}

// ---- Crossings with a rectangle ----------------------------------------------

bool TABCLine::IntersectionPointInRect(const TRect& R, TPoint& P1, TPoint& P2) const {
  switch (LineType()) {
    case ltHorizontal: {
      const int32_t y = ToCoordinate(HorizontalOffset(*this));
      P1 = TPoint{R.Left, y};
      P2 = TPoint{R.Right, y};
      return true;
    }
    case ltVertical: {
      const int32_t x = ToCoordinate(VerticalOffset(*this));
      P1 = TPoint{x, R.Top};
      P2 = TPoint{x, R.Bottom};
      return true;
    }
    case ltOblique: {
      TPoint hits[2];
      const int found = ObliqueCrossings(*this, R, hits);
      // With fewer than two crossings, a point that was not found keeps the caller's value.
      if (found > 0) P1 = hits[0];
      if (found > 1) P2 = hits[1];
      return found == 2;
    }
    default:
      throw Exception("IntersectionPointsInRect: the line is undefined!");
  }
}

bool TABCLine::IntersectionPointInRect(const TRect& R, TLineFittingPoint& P1,
                                       TLineFittingPoint& P2) const {
  // Only the oblique branch sets the inlier flags, which is why it counts the crossings itself;
  // here they stay as passed in. An undefined line raises inside the call, before P1 or P2 is
  // written.
  if (LineType() != ltOblique) {
    TPoint q1{P1.x, P1.y}, q2{P2.x, P2.y};
    const bool result = IntersectionPointInRect(R, q1, q2);
    P1.x = q1.X, P1.y = q1.Y;
    P2.x = q2.X, P2.y = q2.Y;
    return result;
  }
  TPoint hits[2];
  const int found = ObliqueCrossings(*this, R, hits);
  P1.inlier = found > 0;
  P2.inlier = found > 1;
  if (found > 0) P1.x = hits[0].X, P1.y = hits[0].Y;
  if (found > 1) P2.x = hits[1].X, P2.y = hits[1].Y;
  return found == 2;
}

}  // namespace newvcl32
