// Drawing primitives of TDIB: rectangles, blobs, ellipses, flood fill and
// histogram bars.
// Segment walks and runs: container/line_walk.cpp.
//
//   TDIB::DrawRect, DrawRectList       outlines of inclusive rectangles
//   TDIB::FillRect, FillRectList       filled rectangles, clipped to the image
//   TDIB::InvertRect                   palette indices of a rectangle mirrored
//   TDIB::DrawBlob                     a colour at every point of a blob
//   TDIB::DrawEllipse, FillEllipse     axis-parallel ellipses by angle steps
//   TDIB::FindPixelInEllipse           the points of an ellipse into a point list
//   TDIB::FloodFill                    the 4-connected area of the seed's value
//   TDIB::DrawHisto                    row and column histograms as bars
#include <algorithm>
#include <cmath>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

constexpr Extended kPi = 3.14159265358979323846264338327950288L;

}  // namespace

// DrawRect
//   Top, bottom, left and right edges in this order; pixels outside the
//   image are skipped.
void TDIB::DrawRect(const TRect& ARect, uint32_t Color) {
  const int32_t c = int32_t(Color);
  DrawLine(ARect.Left, ARect.Top, ARect.Right, ARect.Top, c);
  DrawLine(ARect.Left, ARect.Bottom, ARect.Right, ARect.Bottom, c);
  DrawLine(ARect.Left, ARect.Top, ARect.Left, ARect.Bottom, c);
  DrawLine(ARect.Right, ARect.Top, ARect.Right, ARect.Bottom, c);
}

void TDIB::DrawRectList(const TBlobList& AList, uint32_t Color) {
  for (int32_t i = 0; i < AList.Count(); ++i) DrawRect(AList.GetItem(i)->Rect, Color);
}

// FillRect
//   Corners in any order; clipped to the image. An image without rows or
//   columns raises the integer-overflow error.
void TDIB::FillRect(const TRect& ARect, uint32_t Color) {
  const int64_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  const int32_t x0 = int32_t(std::max<int64_t>(0, std::min(ARect.Left, ARect.Right)));
  const int32_t x1 = int32_t(std::min<int64_t>(std::max(ARect.Left, ARect.Right), w - 1));
  const int32_t y0 = int32_t(std::max<int64_t>(0, std::min(ARect.Top, ARect.Bottom)));
  const int32_t y1 = int32_t(std::min<int64_t>(std::max(ARect.Top, ARect.Bottom), h - 1));
  if (y1 < y0 || x1 < x0) return;
  for (int32_t y = y0; y <= y1; ++y) DrawLine(x0, y, x1, y, int32_t(Color));
}

void TDIB::FillRectList(const TBlobList& AList, uint32_t Color) {
  for (int32_t i = 0; i < AList.Count(); ++i) FillRect(AList.GetItem(i)->Rect, Color);
}

// InvertRect
//   InvertLine of every row of the rectangle, corners in any order, clipped
//   to the image (a negative edge would otherwise read as a huge unsigned
//   coordinate).
void TDIB::InvertRect(const TRect& ARect) {
  const int64_t w = Width(), h = Height();
  const int64_t x0 = std::max<int64_t>(0, std::min(ARect.Left, ARect.Right));
  const int64_t x1 = std::min<int64_t>(std::max(ARect.Left, ARect.Right), w - 1);
  const int64_t y0 = std::max<int64_t>(0, std::min(ARect.Top, ARect.Bottom));
  const int64_t y1 = std::min<int64_t>(std::max(ARect.Top, ARect.Bottom), h - 1);
  if (x1 < x0) return;
  for (int64_t y = y0; y <= y1; ++y) InvertLine(uint32_t(x0), uint32_t(y), uint32_t(x1), uint32_t(y));
}

// DrawBlob
//   Color at every point of the blob's point list, in list order; points
//   outside the image are skipped. A blob without points raises.
void TDIB::DrawBlob(const TBlobItem& ABlob, uint32_t Color) {
  const int32_t n = ABlob.Points.Count();
  if (n == 0) throw Exception("No point in the blob list to draw!");
  const int64_t w = Width(), h = Height();
  if (w == 0 || h == 0) return;
  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t i = 0; i < n; ++i) {
      const TPointItem p = ABlob.Points.GetPoint(i);
      if (p.X >= 0 && p.Y >= 0 && p.X < w && p.Y < h) px.Set(ScanLine(p.Y), uint32_t(p.X), Color);
    }
  });
}

namespace {

// Walks the first quadrant of the ellipse: for each angle a from 0 while
// a <= pi / 2, the offsets (Round(cos a x XRay), Round(sin a x YRay)) are
// handed to use(dx, dy, px, py) when they lie within the image's size and
// differ from the previous angle's (px, py), which start at (0, 0).
template <class Use>
void WalkQuadrant(const TDIB& dib, int32_t XRay, int32_t YRay, double step, Use&& use) {
  const int64_t w = dib.Width(), h = dib.Height();
  int32_t px = 0, py = 0;
  for (double a = 0; a <= kPi / 2; a = double(Extended(a) + step)) {
    const int32_t dx = CheckedCast<int32_t>(Round(cosl(a) * XRay));
    const int32_t dy = CheckedCast<int32_t>(Round(sinl(a) * YRay));
    if (dx >= 0 && dy >= 0 && dx < w && dy < h && (dx != px || dy != py)) use(dx, dy, px, py);
    px = dx;
    py = dy;
  }
}

}  // namespace

// DrawEllipse
//   Step in degrees (one degree when Step <= 0). Successive points of the
//   first quadrant are joined by lines and mirrored into the other three;
//   pixels outside the image are skipped.
void TDIB::DrawEllipse(TPoint Center, int32_t XRay, int32_t YRay, double Step, uint32_t Color) {
  const double step = double(Step > 0 ? Extended(Step) * kPi / 180 : kPi / 180);
  const int32_t cx = Center.X, cy = Center.Y, c = int32_t(Color);
  WalkQuadrant(*this, XRay, YRay, step, [&](int32_t dx, int32_t dy, int32_t px, int32_t py) {
    if (px == 0 && py == 0) px = dx, py = dy;
    auto add = [](int32_t a, int32_t b) { return CheckedAdd(a, b); };
    auto sub = [](int32_t a, int32_t b) { return CheckedSub(a, b); };
    DrawLine(add(cx, dx), add(cy, dy), add(cx, px), add(cy, py), c);
    DrawLine(add(cx, dx), sub(cy, dy), add(cx, px), sub(cy, py), c);
    DrawLine(sub(cx, dx), add(cy, dy), sub(cx, px), add(cy, py), c);
    DrawLine(sub(cx, dx), sub(cy, dy), sub(cx, px), sub(cy, py), c);
  });
}

// FillEllipse
//   Step in radians; Step <= 0 takes (pi / 2) / (2 x max(XRay, YRay)), so
//   both radii 0 raise the floating-point division error, and both radii
//   negative draw nothing. Each used offset draws the two horizontal spans
//   at cy + dy and cy - dy, clipped.
void TDIB::FillEllipse(TPoint Center, int32_t XRay, int32_t YRay, double Step, uint32_t Color) {
  const double step =
      Step > 0 ? Step : double(FDiv(kPi / 2, Extended(2) * Extended(std::max(XRay, YRay))));
  // Two negative radii make that step negative: the walk would never reach
  // pi / 2, and no offset of such an ellipse passes the test anyway.
  if (step < 0) return;
  const int32_t cx = Center.X, cy = Center.Y, c = int32_t(Color);
  WalkQuadrant(*this, XRay, YRay, step, [&](int32_t dx, int32_t dy, int32_t, int32_t) {
    const int32_t left = CheckedSub(cx, dx), right = CheckedAdd(cx, dx);
    DrawLine(left, CheckedAdd(cy, dy), right, CheckedAdd(cy, dy), c);
    DrawLine(left, CheckedSub(cy, dy), right, CheckedSub(cy, dy), c);
  });
}

// FindPixelInEllipse
//   Step in degrees (one degree when Step <= 0); the points of the whole
//   ellipse for angles from 0 while below 6.283, repeated points included.
void TDIB::FindPixelInEllipse(TPoint Center, int32_t XRay, int32_t YRay, TPointList& PointList, double Step) const {
  const double step = double(Step > 0 ? Extended(Step) * kPi / 180 : kPi / 180);
  for (double a = 0; a < 6.283; a = double(Extended(a) + step)) {
    const int32_t x = CheckedAdd(Center.X, CheckedCast<int32_t>(Round(cosl(a) * XRay)));
    const int32_t y = CheckedAdd(Center.Y, CheckedCast<int32_t>(Round(sinl(a) * YRay)));
    PointList.Add(x, y, false);
  }
}

// FloodFill
//   Sets the 4-connected area of the seed's value around Point to Color.
//   Nothing happens when Color, as the format stores it, is the seed's value,
//   when the seed is negative (a 32-bit value with its top bit set) or when
//   Point lies outside the image.
// Notes
//   1. A work list replaces recursion: each pass examines the entries it
//      found from the last to the first and queues the neighbours (left,
//      right, up, down) of every pixel it sets for the next pass.
void TDIB::FloodFill(TPoint Point, uint32_t Color) {
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (Point.X < 0 || Point.Y < 0 || Point.X >= w || Point.Y >= h) return;
  DispatchBitCount(BitCount(), [&](auto px) {
    const uint32_t seed = px.Get(ScanLine(Point.Y), uint32_t(Point.X));
    if (int32_t(seed) < 0) return;
    uint8_t probe[4] = {0, 0, 0, 0};
    px.Set(probe, 0, Color);
    if (px.Get(probe, 0) == seed) return;
    std::vector<TPoint> current{Point}, next;
    while (!current.empty()) {
      next.clear();
      for (size_t i = current.size(); i-- > 0;) {
        const TPoint p = current[i];
        uint8_t* row = ScanLine(p.Y);
        if (px.Get(row, uint32_t(p.X)) != seed) continue;
        px.Set(row, uint32_t(p.X), Color);
        if (p.X > 0) next.push_back({p.X - 1, p.Y});
        if (p.X < w - 1) next.push_back({p.X + 1, p.Y});
        if (p.Y > 0) next.push_back({p.X, p.Y - 1});
        if (p.Y < h - 1) next.push_back({p.X, p.Y + 1});
      }
      current.swap(next);
    }
  });
}

namespace {

// A caller's block locked for the life of the object, unlocked also when the
// operation fails.
class LockedInts {
public:
  explicit LockedInts(HGLOBAL h) : FHandle(h), FData(static_cast<const int32_t*>(GlobalLock(h))) {}
  ~LockedInts() { GlobalUnlock(FHandle); }
  LockedInts(const LockedInts&) = delete;
  LockedInts& operator=(const LockedInts&) = delete;
  size_t Count() const { return GlobalSize(FHandle) / 4; }
  int32_t operator[](size_t i) const { return FData[i]; }

private:
  HGLOBAL FHandle;
  const int32_t* FData;
};

}  // namespace

// DrawHisto
//   H: one count per row, V: one per column. The image is blanked, then
//   row y gets a black bar over columns 0 .. H[y] and column x a black bar
//   over rows 0 .. V[x] - 1, each clipped to the image.
void TDIB::DrawHisto(HGLOBAL H, HGLOBAL V) {
  BlankAll();
  const int32_t black = GetBlackValue();
  const int64_t w = Width(), h = Height();
  {
    LockedInts rows(H);
    if (rows.Count() != uint64_t(h)) throw Exception("Hist size different than Height !");
    for (int32_t y = 0; y < h; ++y)
      if (rows[size_t(y)] > 0) DrawLine(0, y, int32_t(std::min<int64_t>(rows[size_t(y)], w - 1)), y, black);
  }
  LockedInts cols(V);
  if (cols.Count() != uint64_t(w)) throw Exception("Hist size different than Width !");
  for (int32_t x = 0; x < w; ++x)
    if (cols[size_t(x)] > 0) DrawLine(x, 0, x, int32_t(std::min<int64_t>(cols[size_t(x)], h) - 1), black);
}

}  // namespace newvcl32
