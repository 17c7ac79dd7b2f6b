/*
 * Edge arithmetic on half-open rectangles, with IsRectEmpty as the shared test for rectangles that
 * hold no pixel. The combining routines report an empty result through their return value, while
 * the moving ones change their argument in place.
 */
#include "platform/Geometry.h"

#include <algorithm>

#include "platform/Runtime.h"

namespace vcl {

bool IsRectEmpty(const TRect& r) { return r.Right <= r.Left || r.Bottom <= r.Top; }

bool IntersectRect(TRect& out, const TRect& r1, const TRect& r2) {
  // Computed into a local first, so out may be r1 or r2 itself. Rectangles that only touch do not
  // meet: (0,0,10,10) and (10,0,20,10) give Left 10 and Right 10, which is empty.
  TRect r{std::max(r1.Left, r2.Left), std::max(r1.Top, r2.Top), std::min(r1.Right, r2.Right),
          std::min(r1.Bottom, r2.Bottom)};
  if (IsRectEmpty(r1) || IsRectEmpty(r2) || IsRectEmpty(r)) {
    out = TRect{};
    return false;
  }
  out = r;
  return true;
}

bool UnionRect(TRect& out, const TRect& r1, const TRect& r2) {
  bool e1 = IsRectEmpty(r1), e2 = IsRectEmpty(r2);
  if (e1 && e2) {
    out = TRect{};
    return false;
  }
  if (e1) {
    out = r2;
  } else if (e2) {
    out = r1;
  } else {
    out = TRect{std::min(r1.Left, r2.Left), std::min(r1.Top, r2.Top), std::max(r1.Right, r2.Right),
                std::max(r1.Bottom, r2.Bottom)};
  }
  return true;
}

bool PtInRect(const TRect& r, const TPoint& p) {
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom;
}

bool OffsetRect(TRect& r, int32_t dx, int32_t dy) {
  r.Left = WrapAdd32(r.Left, dx);
  r.Right = WrapAdd32(r.Right, dx);
  r.Top = WrapAdd32(r.Top, dy);
  r.Bottom = WrapAdd32(r.Bottom, dy);
  return true;
}

// Negative amounts shrink, and the edges may cross: (0,0,4,4) by -3 becomes (3,3,1,1), which
// IsRectEmpty reports as empty.
bool InflateRect(TRect& r, int32_t dx, int32_t dy) {
  r.Left = WrapSub32(r.Left, dx);
  r.Right = WrapAdd32(r.Right, dx);
  r.Top = WrapSub32(r.Top, dy);
  r.Bottom = WrapAdd32(r.Bottom, dy);
  return true;
}

}  // namespace vcl
