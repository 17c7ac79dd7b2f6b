// Straight lines held as y = m*x + n (or as the vertical line x = n), with
// the indices of their cell in a Hough accumulator when they came from one.
//
//   TRThetaLine    the line record: wipe and copy, x at a row and y at a
//                  column, construction from points, a point and an angle,
//                  coefficients, parallels and perpendiculars; distances,
//                  crossings with lines and rectangles, sideways moves,
//                  angles, perpendicularity and a one-line description
//
// Coordinates are pixels, x to the right and y downwards. Arithmetic runs in
// Extended and results are stored as double; coordinates are rounded with
// halves to the even neighbour. Inputs are not checked: a division by zero
// raises EZeroDivide (EInvalidOp for 0/0), a coordinate beyond the 32-bit
// range raises EIntOverflow.
#pragma once

#include <cstdint>
#include <string>

#include "container/RectUtils.h"
#include "platform/Geometry.h"
#include "platform/Runtime.h"

namespace newvcl32 {

using namespace vcl;

struct TRThetaLine {
  // The form of the line in v.
  static constexpr int32_t vSlope = 0;      // y = m*x + n
  static constexpr int32_t vVertical = 1;   // x = n
  static constexpr int32_t vWiped = -2;     // no line
  // GetX of a horizontal line and GetY of a vertical one.
  static constexpr int32_t NoCoordinate = 99999;

  int32_t p = 0;         // a tag carried along; no method reads it
  int32_t i_theta = -1;  // angle index in a Hough accumulator, -1 for none
  int32_t j_r = -1;      // distance index in that accumulator, -1 for none
  int32_t i_class = -1;  // class number, -1 for none
  double m = -1.0;       // slope
  double n = -1.0;       // y at x = 0, or the x of a vertical line
  int32_t v = vWiped;    // form; tests for 1 treat other values as the slope form

  void Wipe();
  bool IsWipe() const;  // v = -2
  void CopyFrom(const TRThetaLine& Fs);
  void CopyTo(TRThetaLine& Fs) const;

  int32_t GetY(int32_t X) const;  // 99999 for a vertical line
  int32_t GetX(int32_t Y) const;  // Round(n) for a vertical line, 99999 for m = 0

  // The constructors below take their line arguments by value, so that the
  // line itself may be passed as R.
  void GetFrom2Points(const TPoint& P1, const TPoint& P2);  // p, indices := -1
  void GetFrom2PointsD(const TPointD& P1, const TPointD& P2);
  void GetFromPointAndSkew(const TPoint& pt, double skew);  // skew in degrees
  // A*y + B*x + C = 0; A = B = 0 raises the division error.
  void GetFromABC(double A, double B, double C);
  // A*y + B*x + C = 0: (1, -m, -n) for the slope form, else (0, 1, -n).
  void GetABC(double& A, double& B, double& C) const;
  void GetParToPoint(TRThetaLine R, const TPoint& pt);
  void GetPerpToPointD(TRThetaLine R, double x1, double y1);
  void GetPerpToPoint(TRThetaLine R, int32_t x1, int32_t y1);

  // Perpendicular distance of a point; |X - n| for a vertical line.
  double Distance(int32_t X, int32_t Y) const;
  double Distance(const TPoint& pt) const;
  double Distance(const TPointD& pt) const;
  // 0 for lines that cross; the distance of parallel ones (see Intersect).
  double Distance(const TRThetaLine& R) const;

  // The crossing point of two lines in pt, result 0. Parallel lines (equal
  // Hough angle indices, or equal slopes) leave pt at (-1, -1) and answer
  // |j_r - R.j_r| when both have distance indices, else the distance between
  // them; two vertical lines, or a wiped one, answer |n - R.n|.
  double Intersect(const TRThetaLine& R, TPoint& pt) const;
  // The crossings with the sides of the inclusive rectangle R, tried in the
  // order top, right, bottom, left: the first inside R goes to P1, the last
  // to P2; (-1000, -1000) where there is none.
  void Intersect(const TRect& R, TPoint& P1, TPoint& P2) const;
  // The crossings with the border of the rectangle TL..BR, tried in the order
  // left, top, right, bottom; the first two valid ones go to P1 and P2, which
  // otherwise stay (TL.X - 1, -1).
  void Intersect(const TPoint& TL, const TPoint& BR, TPoint& P1, TPoint& P2) const;

  // Moves the line sideways. Notes:
  //  1. An oblique line moves abs(amount) at right angles, to the side that
  //     the sign of amount and of the slope select.
  //  2. Horizontal and vertical lines always move abs(amount) towards larger
  //     n, whatever the sign of amount.
  void Scift(Extended amount);

  // The angle between the two lines, from their slopes, in degrees; 90 when
  // they are perpendicular within 1 + m*R1.m <= 0.1.
  double GetAngWith(const TRThetaLine& R1) const;
  // Perpendicular within th: |m*r2.m + 1| <= th for two slopes, |slope| <= th
  // against a vertical line, radians from 1.57 against a horizontal one.
  // Wiped lines and two vertical lines are never perpendicular.
  bool IsPerpTo(const TRThetaLine& r2, double th) const;

  // " m:0.50000 n:2.00000 i_theta:3", " perp n:7.00000", " Wipe Line ".
  std::string ToString() const;
};

}  // namespace newvcl32
