// Points, rectangles and pixel formats of the platform.
//
// TRect is stored as four edges. The library treats Right and Bottom as the
// last pixel (inclusive); the platform routines below keep the platform's own
// half-open reading (Right and Bottom excluded), because callers rely on it.
//
//   Rect, Point, Bounds          constructors
//   IsRectEmpty                  Right <= Left or Bottom <= Top
//   IntersectRect                empty result becomes (0,0,0,0); false then
//   UnionRect                    an empty operand is ignored
//   PtInRect                     Left <= X < Right and Top <= Y < Bottom
//   OffsetRect, InflateRect, EqualRect   wrap silently on overflow, as the platform does
#pragma once

#include <cstdint>

namespace vcl {

struct TPoint {
  int32_t X = 0;
  int32_t Y = 0;
  friend bool operator==(const TPoint&, const TPoint&) = default;
};

struct TRect {
  int32_t Left = 0;
  int32_t Top = 0;
  int32_t Right = 0;
  int32_t Bottom = 0;
  friend bool operator==(const TRect&, const TRect&) = default;
};

inline TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
// The platform's rectangle arithmetic wraps silently; done on unsigned types
// so that it stays defined behaviour.
inline TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) {
  return TRect{l, t, int32_t(uint32_t(l) + uint32_t(w)), int32_t(uint32_t(t) + uint32_t(h))};
}

bool IsRectEmpty(const TRect& r);
bool IntersectRect(TRect& out, const TRect& r1, const TRect& r2);
bool UnionRect(TRect& out, const TRect& r1, const TRect& r2);
bool PtInRect(const TRect& r, const TPoint& p);
bool OffsetRect(TRect& r, int32_t dx, int32_t dy);
bool InflateRect(TRect& r, int32_t dx, int32_t dy);
inline bool EqualRect(const TRect& a, const TRect& b) { return a == b; }

enum TPixelFormat : uint8_t { pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom };

}  // namespace vcl
