// Shift, crop, border frame and trapezoids of TDIB, in place.
//
//   TDIB::ShiftHorizontal   every row shifted sideways (ShiftLine)
//   TDIB::ShiftVertical     rows moved up or down, freed rows filled with a byte
//   TDIB::Crop              the image cut down to an inclusive rectangle
//   TDIB::AddBorder         the image enlarged by a painted frame
//   TDIB::CleanTrapezoid    everything outside a quadrilateral painted
//   TDIB::CropTrapezoid     the quadrilateral's box painted outside it, then cropped
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// The byte that repeats a background value across a whole byte of pixels.
uint8_t BackgroundByte(TPixelFormat format, int32_t color) {
  const uint8_t c = uint8_t(color);
  if (format == pf1bit) {
    uint8_t b = c;
    for (int i = 0; i < 7; ++i) b = uint8_t((b << 1) | c);
    return b;
  }
  if (format == pf4bit) return uint8_t((c << 4) | c);
  return c;
}

}  // namespace

// ShiftHorizontal
//   Positive Delta moves the picture right. Formats: those of ShiftLine.
void TDIB::ShiftHorizontal(int32_t Delta, int32_t ColorNewBackground) {
  const uint32_t h = Height();
  if (h == 0) throw EIntOverflow();
  for (uint32_t y = 0; y < h; ++y) ShiftLine(int32_t(y), Delta, ColorNewBackground);
}

// ShiftVertical
//   Negative Delta moves the rows up. The freed rows get the low byte of the
//   background (repeated into every pixel of the byte for 1 and 4 bits), so a
//   24-bit colour becomes a gray of its red component.
// Notes
//   1. A shift by more than the height empties the picture as a shift by the
//      height does; no row outside the image is read or written.
void TDIB::ShiftVertical(int32_t Delta, int32_t ColorNewBackground) {
  if (Delta == 0) return;
  const uint32_t h = Height();
  if (h == 0) throw EIntOverflow();
  const uint8_t b = BackgroundByte(PixelFormat(), ColorNewBackground);
  const uint32_t m = uint32_t(std::min<int64_t>(std::abs(int64_t(Delta)), h));
  const size_t stride = FBytesPerLine;
  if (Delta < 0) {
    for (uint32_t y = 0; y + m < h; ++y) std::memcpy(ScanLine(int32_t(y)), ScanLine(int32_t(y + m)), stride);
    for (uint32_t y = h - m; y < h; ++y) std::memset(ScanLine(int32_t(y)), b, stride);
  } else {
    for (uint32_t y = h; y-- > m;) std::memcpy(ScanLine(int32_t(y)), ScanLine(int32_t(y - m)), stride);
    for (uint32_t y = 0; y < m; ++y) std::memset(ScanLine(int32_t(y)), b, stride);
  }
}

// Crop
//   Area is inclusive, its corners in any order; it is clipped to the image.
//   The result keeps format, palette and resolution.
// Notes
//   1. An area that keeps at least one pixel after clipping is cropped to
//      exactly that pixel range, one column or row thin included; only an
//      area wholly outside the image gives the 1 x 1 image of pixel (0, 0).
//   2. Only the rows that survive are moved and shifted: the rows below the
//      area are dropped by the final resize anyway. Each kept row is shifted
//      over its whole stride, so its padding holds what lay right of the area.
void TDIB::Crop(const TRect& Area) {
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (w == 0 || h == 0) throw EIntOverflow();
  int32_t left = std::max(std::min(Area.Left, Area.Right), 0);
  int32_t right = std::min(std::max(Area.Left, Area.Right), w - 1);
  int32_t top = std::max(std::min(Area.Top, Area.Bottom), 0);
  int32_t bottom = std::min(std::max(Area.Top, Area.Bottom), h - 1);
  if (right < left || bottom < top) left = right = top = bottom = 0;

  const int32_t newWidth = right - left + 1, newHeight = bottom - top + 1;
  const int32_t white = GetWhiteValue();
  // A zero shift still checks the format, so an unsupported one raises
  // before any row has moved.
  if (left > 0) ShiftLine(0, 0, white);
  for (int32_t y = 0; y < newHeight; ++y) {
    if (top > 0) std::memcpy(ScanLine(y), ScanLine(y + top), FBytesPerLine);
    if (left > 0) ShiftLine(y, -left, white);
  }
  Resize(newWidth, newHeight, 0);
}

// AddBorder
//   The image grows by Size on every side; the old picture sits at (Size, Size)
//   and the frame is painted with Color.
void TDIB::AddBorder(int32_t Size, int32_t Color) {
  const int32_t twice = CheckedMul<int32_t>(Size, 2);
  const int32_t w = CheckedAdd<int32_t>(CheckedCast<int32_t>(Width()), twice);
  const int32_t h = CheckedAdd<int32_t>(CheckedCast<int32_t>(Height()), twice);
  Resize(w, h, 0);
  ShiftHorizontal(Size, 0);
  ShiftVertical(Size, 0);
  for (int32_t i = 0; i < Size; ++i) DrawRect(Rect(i, i, w - 1 - i, h - 1 - i), uint32_t(Color));
}

namespace {

struct Quad {
  TPoint TL, TR, BR, BL;
};

TRect BoundingBox(const Quad& q) {
  return Rect(std::min(q.TL.X, q.BL.X), std::min(q.TL.Y, q.TR.Y), std::max(q.TR.X, q.BR.X),
              std::max(q.BL.Y, q.BR.Y));
}

// The offset of side pixel i along a side of slope s: Round(i x s) in
// extended precision, halves to even.
inline int32_t SideOffset(int32_t i, double s) { return CheckedCast<int32_t>(Round(Extended(i) * Extended(s))); }

// Paints the part of box A outside the quadrilateral: the four side passes,
// each stopping one pixel short of its side, then the four corner blocks.
// Spans are painted through FillRect, which clips, so corners outside the
// image never reach memory outside it.
void PaintOutsideQuad(TDIB& dib, const Quad& q, const TRect& a, uint32_t bg) {
  const int32_t h = int32_t(dib.Height()), w = int32_t(dib.Width());
  auto slope = [](int32_t num, int32_t lo, int32_t hi) {
    const int32_t den = CheckedAdd<int32_t>(CheckedSub<int32_t>(hi, lo), 1);
    return double(FDiv(Extended(num), Extended(den)));
  };
  // Rows or columns outside the image paint nothing, so the walks skip them.
  auto clampRange = [](int32_t from, int32_t to, int32_t limit, int32_t& lo, int32_t& hi) {
    lo = std::max(from, 0);
    hi = std::min(to, limit - 1);
  };
  int32_t lo, hi;
  if (q.TL.X != q.BL.X) {
    const double s = slope(CheckedSub<int32_t>(q.BL.X, q.TL.X), q.TL.Y, q.BL.Y);
    clampRange(q.TL.Y, q.BL.Y, h, lo, hi);
    for (int32_t y = lo; y <= hi; ++y) {
      int32_t e = CheckedSub<int32_t>(CheckedAdd<int32_t>(q.TL.X, SideOffset(CheckedSub<int32_t>(y, q.TL.Y), s)), 1);
      if (e >= a.Left) dib.FillRect(Rect(a.Left, y, e, y), bg);
    }
  }
  if (q.TR.X != q.BR.X) {
    const double s = slope(CheckedSub<int32_t>(q.BR.X, q.TR.X), q.TR.Y, q.BR.Y);
    clampRange(q.TR.Y, q.BR.Y, h, lo, hi);
    for (int32_t y = lo; y <= hi; ++y) {
      int32_t e = CheckedAdd<int32_t>(CheckedAdd<int32_t>(q.TR.X, SideOffset(CheckedSub<int32_t>(y, q.TR.Y), s)), 1);
      if (e <= a.Right) dib.FillRect(Rect(e, y, a.Right, y), bg);
    }
  }
  if (q.TL.Y != q.TR.Y) {
    const double s = slope(CheckedSub<int32_t>(q.TR.Y, q.TL.Y), q.TL.X, q.TR.X);
    clampRange(q.TL.X, q.TR.X, w, lo, hi);
    for (int32_t x = lo; x <= hi; ++x) {
      int32_t e = CheckedSub<int32_t>(CheckedAdd<int32_t>(q.TL.Y, SideOffset(CheckedSub<int32_t>(x, q.TL.X), s)), 1);
      if (e >= a.Top) dib.FillRect(Rect(x, a.Top, x, e), bg);
    }
  }
  if (q.BL.Y != q.BR.Y) {
    const double s = slope(CheckedSub<int32_t>(q.BR.Y, q.BL.Y), q.BL.X, q.BR.X);
    clampRange(q.BL.X, q.BR.X, w, lo, hi);
    for (int32_t x = lo; x <= hi; ++x) {
      int32_t e = CheckedAdd<int32_t>(CheckedAdd<int32_t>(q.BL.Y, SideOffset(CheckedSub<int32_t>(x, q.BL.X), s)), 1);
      if (e <= a.Bottom) dib.FillRect(Rect(x, e, x, a.Bottom), bg);
    }
  }
  auto dec = [](int32_t v) { return CheckedSub<int32_t>(v, 1); };
  auto inc = [](int32_t v) { return CheckedAdd<int32_t>(v, 1); };
  if (q.TL.X > a.Left && a.Top < q.TL.Y) dib.FillRect(Rect(a.Left, a.Top, dec(q.TL.X), dec(q.TL.Y)), bg);
  if (q.TR.X < a.Right && a.Top < q.TR.Y) dib.FillRect(Rect(inc(q.TR.X), a.Top, a.Right, dec(q.TR.Y)), bg);
  if (q.BR.X < a.Right && a.Bottom > q.BR.Y) dib.FillRect(Rect(inc(q.BR.X), inc(q.BR.Y), a.Right, a.Bottom), bg);
  if (q.BL.X > a.Left && a.Bottom > q.BL.Y) dib.FillRect(Rect(a.Left, inc(q.BL.Y), dec(q.BL.X), a.Bottom), bg);
}

}  // namespace

// CleanTrapezoid
//   TL, TR, BR, BL: corners of a convex quadrilateral (left side TL-BL, right
//   side TR-BR). Everything outside it becomes BgColor; the size stays.
//   Side slopes are d / (len + 1); side pixels themselves stay.
//   Corners may lie outside the image: only pixels inside it are painted.
void TDIB::CleanTrapezoid(TPoint TL, TPoint TR, TPoint BR, TPoint BL, int32_t BgColor) {
  const Quad q{TL, TR, BR, BL};
  const TRect a = BoundingBox(q);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const uint32_t bg = uint32_t(BgColor);
  if (a.Left > 0) FillRect(Rect(0, 0, a.Left - 1, h - 1), bg);
  if (a.Right < w - 1) FillRect(Rect(CheckedAdd<int32_t>(a.Right, 1), 0, w - 1, h - 1), bg);
  if (a.Top > 0) FillRect(Rect(0, 0, w - 1, a.Top - 1), bg);
  if (a.Bottom < h - 1) FillRect(Rect(0, CheckedAdd<int32_t>(a.Bottom, 1), w - 1, h - 1), bg);
  PaintOutsideQuad(*this, q, a, bg);
}

// CropTrapezoid
//   As CleanTrapezoid inside the quadrilateral's bounding box, then Crop to it.
void TDIB::CropTrapezoid(TPoint TL, TPoint TR, TPoint BR, TPoint BL, int32_t BgColor) {
  const Quad q{TL, TR, BR, BL};
  const TRect a = BoundingBox(q);
  PaintOutsideQuad(*this, q, a, uint32_t(BgColor));
  Crop(a);
}

}  // namespace newvcl32
