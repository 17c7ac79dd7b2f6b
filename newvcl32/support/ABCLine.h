// Lines in implicit form, A*x + B*y = C, over pixel coordinates (x to the
// right, y downwards).
//
//   TLineType            ltOblique, ltHorizontal, ltVertical, ltIndeterminated
//   TLineFittingPoint    an integer point with its inlier mark
//   TABCLine             the line record: type tests, slope and intercept,
//                        x at a row and y at a column, construction through
//                        two points, perpendicular and axis distances, nearest
//                        points, crossings with a rectangle
//
// The coefficients are not normalised and are compared with zero exactly.
// Arithmetic runs in Extended and results are stored as double; coordinates
// are rounded with halves to the even neighbour.
//
// Failures: the undefined line (A = B = 0) raises Exception with a message
// naming the operation; a division by a zero coefficient raises EZeroDivide
// (EInvalidOp for 0/0 or a NaN coefficient); a coordinate beyond the 32-bit
// range raises EIntOverflow. Nothing is written before an operation raises.
#pragma once

#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/Geometry.h"

namespace newvcl32 {

using namespace vcl;

enum TLineType : uint8_t { ltOblique, ltHorizontal, ltVertical, ltIndeterminated };

struct TLineFittingPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool inlier = false;
};

struct TABCLine {
  double A = 0;
  double B = 0;
  double C = 0;

  bool IsHorizontal() const;       // A = 0, B <> 0
  bool IsVertical() const;         // A <> 0, B = 0
  bool IsOblique() const;          // A <> 0, B <> 0
  // A, B and C all zero, or all NaN. A = B = 0 with C <> 0 is not, although
  // LineType calls it ltIndeterminated (LineType does not look at C).
  bool IsIndeterminated() const;
  TLineType LineType() const;

  // y = m*x + n. Raises "Slope and intercept not calculable as line is not
  // oblique" when B = 0; a horizontal line gives m = -0 (for B > 0).
  void GetSlopeAndIntercept(double& m, double& n) const;
  // The y of a horizontal line (C/B) or the x of a vertical one (C/A).
  // Raises Exception for an oblique line; A = B = 0 raises the division error.
  double GetHorzOrVertOffset() const;

  // Round((C - Y*B) / A): the x at row Y; A = 0 raises the division error.
  int32_t GetX(int32_t Y) const;
  // Round((C - X*A) / B): the y at column X; B = 0 raises the division error.
  int32_t GetY(int32_t X) const;

  void Reset();  // the undefined line (0, 0, 0)

  // Two equal points give the vertical line through them.
  void SetFrom2Points(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
  void SetFrom2Points(const TPoint& P1, const TPoint& P2);
  void SetFrom2Points(const TLineFittingPoint& P1, const TLineFittingPoint& P2);

  double DistanceHortogonalFromPoint(int32_t X, int32_t Y) const;
  double DistanceHortogonalFromPoint(const TPoint& P) const;
  double DistanceHortogonalFromPoint(const TLineFittingPoint& P) const;

  // Oblique lines: the shorter of the horizontal and vertical moves onto the
  // line, measured to the rounded GetX / GetY (a whole number).
  double DistanceManhattanFromPoint(int32_t X, int32_t Y) const;
  double DistanceManhattanFromPoint(const TPoint& P) const;
  double DistanceManhattanFromPoint(const TLineFittingPoint& P) const;

  // Foot of the perpendicular. The TLineFittingPoint overload changes only
  // x and y of a copy of P (its inlier mark passes through).
  TPoint NearestHortogonalPoint(const TPoint& P) const;
  TLineFittingPoint NearestHortogonalPoint(const TLineFittingPoint& P) const;

  // The point of the line reached by one horizontal or vertical move; a tie
  // keeps P's x (vertical move). Inlier mark as for NearestHortogonalPoint.
  TPoint NearestManhattanPoint(const TPoint& P) const;
  TLineFittingPoint NearestManhattanPoint(const TLineFittingPoint& P) const;

  // Where the line crosses the border of the inclusive rectangle R.
  // Notes:
  //  1. Horizontal and vertical lines answer True with R's Left/Right (Top/
  //     Bottom) ends, whether or not the line passes through R.
  //  2. Oblique lines try, in order, the top row, the bottom row, the left
  //     column and the right column; the first hit goes to P1, the second to
  //     P2. A corner qualifies twice, so P1 and P2 may be equal. With fewer
  //     than two hits the result is False and unfilled points keep their
  //     values.
  //  3. The TLineFittingPoint overload, for oblique lines, marks in the inlier
  //     flags which of P1 and P2 were filled.
  bool IntersectionPointInRect(const TRect& R, TPoint& P1, TPoint& P2) const;
  bool IntersectionPointInRect(const TRect& R, TLineFittingPoint& P1, TLineFittingPoint& P2) const;
};

}  // namespace newvcl32
