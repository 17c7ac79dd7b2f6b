// Black border corners and skew by segment sweeps.
//
//   LineCountProc1Bit/8Bit/24Bit        light pixels of a segment, as TDIB::TLineProc
//   SkewFromBorderAngles                overall angle from the horizontal and vertical ones
//   RectFromBorderCorners               page rectangle from four corners
//   TDIB::FindBlackBorderPoints         the page's four corners inside a turned border
//   TDIB::DetectSkewUsingBlackBorders   skew from those corners
//   TDIB::FindSkewedBlackBorder         crop rectangle from those corners
//   TDIB::FindSkewBlackBorderLeft8bit, Top8bit, Right8bit, Bottom8bit   one side's skew
//
// Notes
//  1. A turned page over a dark background leaves a wedge of border along
//     each side. From points at the wedge's thick end, segments run to the
//     far end of the side; the far end moves inwards as long as a segment
//     crosses few light pixels, and how far it got is the corner.
//  2. All sides are the same sweep seen along another axis: u runs along the
//     side's inner line, v across it, and the inward direction of v is +1
//     for top and left, -1 for bottom and right.
//  3. The rectangle is cut to the image and the far-end offsets stop at the
//     image's edge, so every segment lies inside the image.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "DIBUnit.h"

namespace newvcl32 {

// ---- Line-count procedures -------------------------------------------------

namespace {

bool Inside(const TDIB& dib, int32_t X, int32_t Y) {
  return X >= 0 && Y >= 0 && int64_t(X) < int64_t(dib.Width()) && int64_t(Y) < int64_t(dib.Height());
}

}  // namespace

void LineCountProc1Bit(int32_t X, int32_t Y, void* CustomData) {
  auto& d = *static_cast<TLineCountData*>(CustomData);
  if (!Inside(*d.Image, X, Y)) return;
  if (int32_t(PixelRow<1>::Get(d.Image->ScanLine(Y), uint32_t(X))) == d.Lo) ++d.Count;
}

void LineCountProc8Bit(int32_t X, int32_t Y, void* CustomData) {
  auto& d = *static_cast<TLineCountData*>(CustomData);
  if (!Inside(*d.Image, X, Y)) return;
  const int32_t v = d.Image->ScanLine(Y)[X];
  if (v >= d.Lo && v <= d.Hi) ++d.Count;
}

void LineCountProc24Bit(int32_t X, int32_t Y, void* CustomData) {
  auto& d = *static_cast<TLineCountData*>(CustomData);
  if (!Inside(*d.Image, X, Y)) return;
  const uint8_t* p = d.Image->ScanLine(Y) + size_t(X) * 3;
  const int32_t g = GrayOfColor(p[2], p[1], p[0], d.Mode);
  if (g >= d.Lo && g <= d.Hi) ++d.Count;
}

// ---- Angle and rectangle helpers ---------------------------------------------

double SkewFromBorderAngles(double HSkewAngle, double VSkewAngle) {
  if ((HSkewAngle > 0 && VSkewAngle < 0) || (HSkewAngle < 0 && VSkewAngle > 0)) return 0;
  return (HSkewAngle + VSkewAngle) / 2;
}

TRect RectFromBorderCorners(const TPoint& P1, const TPoint& P2, const TPoint& P3, const TPoint& P4,
                            TAggressivity Aggressivity) {
  switch (Aggressivity) {
    case aLow:
      return Rect(std::min(P1.X, P4.X), std::min(P1.Y, P2.Y), std::max(P2.X, P3.X), std::max(P3.Y, P4.Y));
    case aMedium:
      return Rect(std::max(P1.X, P4.X), std::max(P1.Y, P2.Y), std::min(P2.X, P3.X), std::min(P3.Y, P4.Y));
    default:  // halves truncated towards zero
      return Rect(int32_t((int64_t(P1.X) + P4.X) / 2), int32_t((int64_t(P1.Y) + P2.Y) / 2),
                  int32_t((int64_t(P2.X) + P3.X) / 2), int32_t((int64_t(P3.Y) + P4.Y) / 2));
  }
}

namespace {

// arcsine in degrees, as arctan(k / sqrt(1 - k^2)): |k| = 1 divides by zero
// and |k| > 1 takes the root of a negative number, both raising.
double ArcSinDegrees(Extended k) {
  const Extended q = FDiv<Extended>(k, FSqrt<Extended>(1 - k * k));
  return double(std::atan(q) * 180 / std::numbers::pi_v<Extended>);
}

double Slope(int32_t num, int32_t den) { return ArcSinDegrees(FDiv<Extended>(Extended(num), Extended(den))); }

// How one depth counts: the light pixels a segment may cross and the dark
// pixels of a half line.
struct TSweepDepth {
  TDIB::TLineProc Proc = nullptr;
  TLineCountData Data;
  enum class Dark { OneBit, EightBit, TwentyFourBit } DarkKind = Dark::OneBit;
  bool InvertDark = false;  // 8-bit images whose black is 255 count the complement
  uint8_t Black = 0;

  int32_t DarkRun(const TDIB& dib, bool rows, int32_t x, int32_t y, int32_t len) const {
    int32_t n = 0;
    switch (DarkKind) {
      case Dark::OneBit:
        n = rows ? dib.CountHPixelSegment1Bit(x, y, len, Black) : dib.CountVPixelSegment1Bit(x, y, len, Black);
        break;
      case Dark::EightBit:
        n = rows ? dib.CountHPixelSegmentUnderThreshold8Bit(x, y, len, 128)
                 : dib.CountVPixelSegmentUnderThreshold8Bit(x, y, len, 128);
        break;
      case Dark::TwentyFourBit:
        n = rows ? dib.CountHPixelSegmentUnderThreshold24Bit(x, y, len, 128, gcLuminanceSaturated)
                 : dib.CountVPixelSegmentUnderThreshold24Bit(x, y, len, 128, gcLuminanceSaturated);
        break;
    }
    return InvertDark ? len - n : n;
  }
};

TSweepDepth EightBitDepth(const TDIB& dib) {
  TSweepDepth s;
  s.Proc = LineCountProc8Bit;
  s.Data.Image = &dib;
  if (dib.GetWhiteValue() == 0) {
    s.Data.Lo = 0;
    s.Data.Hi = 128;
  } else {
    s.Data.Lo = 128;
    s.Data.Hi = 255;
  }
  s.DarkKind = TSweepDepth::Dark::EightBit;
  return s;
}

// False for the depths without a line-count procedure.
bool DepthOf(const TDIB& dib, TSweepDepth& s) {
  switch (dib.PixelFormat()) {
    case pf1bit:
      s.Proc = LineCountProc1Bit;
      s.Data.Image = &dib;
      s.Data.Lo = dib.GetWhiteValue();
      s.DarkKind = TSweepDepth::Dark::OneBit;
      s.Black = uint8_t(dib.GetBlackValue());
      return true;
    case pf8bit:
      s = EightBitDepth(dib);
      s.InvertDark = dib.GetBlackValue() == 255;
      return true;
    case pf24bit:
      s.Proc = LineCountProc24Bit;
      s.Data.Image = &dib;
      s.Data.Lo = 128;
      s.Data.Hi = 255;
      s.Data.Mode = gcLuminanceSaturated;
      s.DarkKind = TSweepDepth::Dark::TwentyFourBit;
      return true;
    default: return false;
  }
}

// The caller's rectangle grown by one pixel on each side where the image
// allows, then cut to the image.
TRect GrowInternalRect(const TDIB& dib, TRect r) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  if (r.Top > 0) --r.Top;
  if (r.Bottom < h - 1) ++r.Bottom;
  if (r.Left > 0) --r.Left;
  if (r.Right < w - 1) ++r.Right;
  r.Left = std::clamp(r.Left, 0, w - 1);
  r.Right = std::clamp(r.Right, 0, w - 1);
  r.Top = std::clamp(r.Top, 0, h - 1);
  r.Bottom = std::clamp(r.Bottom, 0, h - 1);
  return r;
}

int32_t Reach(double maxAngle, uint32_t size) {
  return CheckedCast<int32_t>(Round(Extended(std::sin(Extended(maxAngle) * std::numbers::pi_v<Extended> / 180)) *
                                    Extended(size)));
}

enum class SideKind { Top, Bottom, Left, Right };

// Sweeps one side of IR. cornerLo and cornerHi are the v coordinates of the
// side's corners at its low-u end (left or top) and high-u end (right or
// bottom); the sweep moves the one at the side's thin end.
void SweepSide(const TDIB& dib, TSweepDepth& depth, SideKind side, const TRect& ir, int32_t reach,
               double whitePercent, int32_t& cornerLo, int32_t& cornerHi) {
  const bool rows = side == SideKind::Top || side == SideKind::Bottom;
  const int32_t uLo = rows ? ir.Left : ir.Top, uHi = rows ? ir.Right : ir.Bottom;
  const int32_t line = side == SideKind::Top ? ir.Top : side == SideKind::Bottom ? ir.Bottom
                       : side == SideKind::Left ? ir.Left : ir.Right;
  const int32_t inward = side == SideKind::Top || side == SideKind::Left ? 1 : -1;
  const int64_t length = int64_t(uHi) - uLo + 1;
  if (length <= 0) return;
  const int32_t half = int32_t(length / 2), quarter = int32_t(length / 4);

  auto dark = [&](int32_t u) {
    return rows ? depth.DarkRun(dib, true, u, line, half) : depth.DarkRun(dib, false, line, u, half);
  };
  const int32_t first = dark(uLo), second = dark(uLo + half);
  if (first == second) return;
  const bool fromLo = first > second;  // the thick end

  // Far-end offsets end at the image's edge.
  const int32_t room = inward > 0 ? int32_t((rows ? dib.Height() : dib.Width()) - 1) - line : line;
  const int32_t offsets = std::min(reach, room);
  const int32_t uFar = fromLo ? uHi : uLo;
  int32_t& corner = fromLo ? cornerHi : cornerLo;

  for (int32_t i = 0; i <= quarter; ++i) {
    const int32_t uStart = fromLo ? uLo + i : uHi - i;
    const int64_t extent = fromLo ? int64_t(uHi) - uStart + 1 : int64_t(uStart) - uLo + 1;
    const int64_t limit = Round(Extended(extent) * Extended(whitePercent) / 100);
    for (int32_t j = 0; j <= offsets; ++j) {
      const int32_t vFar = line + inward * j;
      depth.Data.Count = 0;
      if (rows)
        dib.ExecProcForPixelInLine(uStart, line, uFar, vFar, depth.Proc, &depth.Data);
      else
        dib.ExecProcForPixelInLine(line, uStart, vFar, uFar, depth.Proc, &depth.Data);
      if (depth.Data.Count > limit) break;
      corner = inward > 0 ? std::max(corner, vFar) : std::min(corner, vFar);
    }
  }
}

// IR of the 8-bit side operations: Right = 0 and Bottom = 0 read as the
// image's last column and row.
TRect SideInternalRect(const TDIB& dib, TRect r) {
  if (r.Right == 0) r.Right = CheckedSub<int32_t>(int32_t(dib.Width()), 1);
  if (r.Bottom == 0) r.Bottom = CheckedSub<int32_t>(int32_t(dib.Height()), 1);
  return GrowInternalRect(dib, r);
}

}  // namespace

// ---- Corner points -----------------------------------------------------------

void TDIB::FindBlackBorderPoints(double WhitePercent, double MaxAngle, TRect InternalRect, TPoint& P1, TPoint& P2,
                                 TPoint& P3, TPoint& P4) const {
  const TRect ir = GrowInternalRect(*this, InternalRect);
  P1 = Point(ir.Left, ir.Top);
  P2 = Point(ir.Right, ir.Top);
  P3 = Point(ir.Right, ir.Bottom);
  P4 = Point(ir.Left, ir.Bottom);
  TSweepDepth depth;
  if (!DepthOf(*this, depth)) return;  // no light rule for this depth: the corners stay
  const int32_t reachH = Reach(MaxAngle, Width()), reachV = Reach(MaxAngle, Height());
  SweepSide(*this, depth, SideKind::Top, ir, reachH, WhitePercent, P1.Y, P2.Y);
  SweepSide(*this, depth, SideKind::Bottom, ir, reachH, WhitePercent, P4.Y, P3.Y);
  SweepSide(*this, depth, SideKind::Left, ir, reachV, WhitePercent, P1.X, P4.X);
  SweepSide(*this, depth, SideKind::Right, ir, reachV, WhitePercent, P2.X, P3.X);
}

double TDIB::DetectSkewUsingBlackBorders(double MaxWhitePercent, double MaxAngle, double& HSkewAngle,
                                         double& VSkewAngle) const {
  const TRect r = FindBlackBorder(MaxWhitePercent, 0);
  TPoint p1, p2, p3, p4;
  FindBlackBorderPoints(MaxWhitePercent, MaxAngle, r, p1, p2, p3, p4);
  // The denominators are those of r, not of the grown rectangle.
  const int32_t across = CheckedSub(r.Right, r.Left), down = CheckedSub(r.Bottom, r.Top);
  const double top = Slope(p1.Y - p2.Y, across);
  const double bottom = Slope(p4.Y - p3.Y, across);
  const double left = Slope(p4.X - p1.X, down);
  const double right = Slope(p3.X - p2.X, down);
  HSkewAngle = std::abs(top) > std::abs(bottom) ? top : bottom;
  VSkewAngle = std::abs(right) > std::abs(left) ? right : left;
  return SkewFromBorderAngles(HSkewAngle, VSkewAngle);
}

TRect TDIB::FindSkewedBlackBorder(double WhitePercent, TAggressivity Aggressivity) const {
  const TRect r = FindBlackBorder(WhitePercent, 0);
  if (FPixelFormat != pf8bit) return r;
  TPoint p1, p2, p3, p4;
  FindBlackBorderPoints(WhitePercent, 10.0, r, p1, p2, p3, p4);
  return RectFromBorderCorners(p1, p2, p3, p4, Aggressivity);
}

// ---- One side of an 8-bit image ------------------------------------------------
// Always the 8-bit light range and dark counters; the counters raise for
// any other depth before a segment is walked.

double TDIB::FindSkewBlackBorderLeft8bit(double WhitePercent, TRect InternalRect, double MaxAngle) const {
  const TRect ir = SideInternalRect(*this, InternalRect);
  TSweepDepth depth = EightBitDepth(*this);
  int32_t xTop = ir.Left, xBottom = ir.Left;
  SweepSide(*this, depth, SideKind::Left, ir, Reach(MaxAngle, Height()), WhitePercent, xTop, xBottom);
  return Slope(xBottom - xTop, ir.Bottom - ir.Top);
}

double TDIB::FindSkewBlackBorderRight8bit(double WhitePercent, TRect InternalRect, double MaxAngle) const {
  const TRect ir = SideInternalRect(*this, InternalRect);
  TSweepDepth depth = EightBitDepth(*this);
  int32_t xTop = ir.Right, xBottom = ir.Right;
  SweepSide(*this, depth, SideKind::Right, ir, Reach(MaxAngle, Height()), WhitePercent, xTop, xBottom);
  return Slope(xBottom - xTop, ir.Bottom - ir.Top);
}

double TDIB::FindSkewBlackBorderTop8bit(double WhitePercent, TRect InternalRect, double MaxAngle) const {
  const TRect ir = SideInternalRect(*this, InternalRect);
  TSweepDepth depth = EightBitDepth(*this);
  int32_t yLeft = ir.Top, yRight = ir.Top;
  SweepSide(*this, depth, SideKind::Top, ir, Reach(MaxAngle, Width()), WhitePercent, yLeft, yRight);
  return Slope(yLeft - yRight, ir.Right - ir.Left);
}

double TDIB::FindSkewBlackBorderBottom8bit(double WhitePercent, TRect InternalRect, double MaxAngle) const {
  const TRect ir = SideInternalRect(*this, InternalRect);
  TSweepDepth depth = EightBitDepth(*this);
  int32_t yLeft = ir.Bottom, yRight = ir.Bottom;
  SweepSide(*this, depth, SideKind::Bottom, ir, Reach(MaxAngle, Width()), WhitePercent, yLeft, yRight);
  return Slope(yLeft - yRight, ir.Right - ir.Left);
}

}  // namespace newvcl32
