// Column profile along a slanted band, and the segment clipping it needs.
//
//   CreateYHist1BitRotated   column counts of a band slanted by Angle degrees
//   ForceLineInRect          moves a segment's outside end points onto a rectangle
//   SegmentsIntersection     whether two segments meet, and where
#include <cmath>
#include <numbers>
#include <utility>

#include "analysis/ProfileSupport.h"

namespace newvcl32 {

using namespace profiles;

bool SegmentsIntersection(Extended X1, Extended Y1, Extended X2, Extended Y2, Extended X3, Extended Y3, Extended X4,
                          Extended Y4, Extended& X, Extended& Y) {
  // Bounding boxes first: most pairs part here.
  Extended ax = X2 - X1, bx = X3 - X4;
  Extended lo1 = ax < 0 ? X2 : X1, hi1 = ax < 0 ? X1 : X2;
  if (bx > 0) {
    if (hi1 < X4 || X3 < lo1) return false;
  } else if (hi1 < X3 || X4 < lo1) {
    return false;
  }
  Extended ay = Y2 - Y1, by = Y3 - Y4;
  lo1 = ay < 0 ? Y2 : Y1;
  hi1 = ay < 0 ? Y1 : Y2;
  if (by > 0) {
    if (hi1 < Y4 || Y3 < lo1) return false;
  } else if (hi1 < Y3 || Y4 < lo1) {
    return false;
  }
  // Both positions along the segments must lie in 0..1: numerators of the
  // same sign as the denominator and no larger.
  Extended cx = X1 - X3, cy = Y1 - Y3;
  Extended d = by * cx - bx * cy;  // position along the first segment, times f
  Extended f = ay * bx - ax * by;
  if (f > 0 ? (d < 0 || d > f) : (d > 0 || d < f)) return false;
  Extended e = ax * cy - ay * cx;  // position along the second segment, times f
  if (f > 0 ? (e < 0 || e > f) : (e > 0 || e < f)) return false;
  if (std::fabs(f) > 1e-12L) {
    X = X1 + d * ax / f;
    Y = Y1 + d * ay / f;
    return true;
  }
  // Parallel segments on one line that touch: an end point of one that lies
  // within the other's extent is on both.
  auto within = [](Extended v, Extended a, Extended b) { return std::min(a, b) <= v && v <= std::max(a, b); };
  if (within(X3, X1, X2) && within(Y3, Y1, Y2)) {
    X = X3;
    Y = Y3;
  } else if (within(X4, X1, X2) && within(Y4, Y1, Y2)) {
    X = X4;
    Y = Y4;
  } else {
    X = X1;
    Y = Y1;
  }
  return true;
}

void ForceLineInRect(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2, const TRect& R) {
  bool in1 = PtInRect(R, Point(X1, Y1)), in2 = PtInRect(R, Point(X2, Y2));
  if (in1 && in2) return;
  struct Meet {
    bool hit;
    Extended x, y;
  };
  auto meet = [&](int32_t ex1, int32_t ey1, int32_t ex2, int32_t ey2) {
    Meet m{false, 0, 0};
    m.hit = SegmentsIntersection(X1, Y1, X2, Y2, ex1, ey1, ex2, ey2, m.x, m.y);
    return m;
  };
  Meet top = meet(R.Left, R.Top, R.Right, R.Top);
  Meet bottom = meet(R.Left, R.Bottom, R.Right, R.Bottom);
  Meet left = meet(R.Left, R.Top, R.Left, R.Bottom);
  Meet right = meet(R.Right, R.Top, R.Right, R.Bottom);
  auto setP1 = [&](const Meet& m) {
    X1 = CheckedCast<int32_t>(Round(m.x));
    Y1 = CheckedCast<int32_t>(Round(m.y));
  };
  auto setP2 = [&](const Meet& m) {
    X2 = CheckedCast<int32_t>(Round(m.x));
    Y2 = CheckedCast<int32_t>(Round(m.y));
  };
  if (top.hit && bottom.hit) {
    setP1(top), setP2(bottom);
  } else if (left.hit && right.hit) {
    setP1(left), setP2(right);
  } else if (top.hit && left.hit) {
    setP1(left), setP2(top);
  } else if (top.hit && right.hit) {
    setP1(top), setP2(right);
  } else if (bottom.hit && left.hit) {
    setP1(left), setP2(bottom);
  } else if (bottom.hit && right.hit) {
    setP1(bottom), setP2(right);
  } else {
    const Meet* one = top.hit ? &top : bottom.hit ? &bottom : left.hit ? &left : right.hit ? &right : nullptr;
    if (!one)
      throw Exception(Format("ForceLineInRect logical error!!! %d%d%d%d", int(top.hit), int(bottom.hit),
                             int(left.hit), int(right.hit)));
    if (in1) setP2(*one);
    else setP1(*one);
  }
}

PIntArray TDIB::CreateYHist1BitRotated(int32_t Color, TRect TheRect, int32_t Angle) const {
  if (Angle == 0) return CreateYHist1Bit(Color, TheRect);
  int64_t len = int64_t(TheRect.Right) - TheRect.Left + 1;
  PIntArray out = NewProfile(len);
  Extended s = std::sin(Extended(Angle) * std::numbers::pi_v<Extended> / 180);
  int64_t mid = (int64_t(TheRect.Left) + TheRect.Right) / 2;
  int32_t xa = TheRect.Left, xb = TheRect.Right;
  int32_t ya = CheckedCast<int32_t>(Round(s * Extended(TheRect.Left - mid) + TheRect.Top));
  int32_t yb = CheckedCast<int32_t>(Round(s * Extended(TheRect.Right - mid) + TheRect.Top));
  int32_t w = int32_t(Width()), h = int32_t(Height());
  ForceLineInRect(xa, ya, xb, yb, Rect(0, 0, w - 1, h - 1));
  if (xa > xb) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  Extended slope = Extended(int64_t(yb) - ya + 1) / Extended(int64_t(xb) - xa + 1);
  int64_t n = int64_t(TheRect.Bottom) - TheRect.Top + 1;
  auto inside = [&](int64_t y) { return y >= 0 && y <= h - 1; };
  for (int32_t x = xa; x <= xb; ++x) {
    // A segment that only touches the image may keep an end outside it.
    if (x < 0 || x >= w) continue;
    int64_t y0 = Round(Extended(x - xa) * slope + ya), y1 = y0 + n - 1;
    if (!inside(y0) && !inside(y1)) continue;
    y0 = std::clamp<int64_t>(y0, 0, h - 1);
    y1 = std::clamp<int64_t>(y1, 0, h - 1);
    int64_t k = int64_t(x) - TheRect.Left;
    if (k < 0 || k >= len) continue;
    out[size_t(k)] = CheckedAdd(out[size_t(k)], CountVPixelSegment1Bit(x, int32_t(y0), int32_t(y1 - y0 + 1),
                                                                        uint8_t(Color)));
  }
  return out;
}

}  // namespace newvcl32
