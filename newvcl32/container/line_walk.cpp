// Segment walks, runs and row shifts of TDIB.
//
//   WalkSegment (local)             the pixels of a segment, shared by the walkers below
//   TDIB::DrawHorzLine1Bit, DrawVertLine1Bit, DrawHorzLine8Bit   runs written directly
//   TDIB::DrawLine                  the segment drawn, both ends included
//   TDIB::ExecProcForPixelInLine    a caller's procedure per pixel of the segment
//   TDIB::FindPixelInLine           the segment's pixels appended to a point list
//   TDIB::InvertLine                the segment's palette indices mirrored
//   TDIB::CountBlackPixelsLine      the black run from a pixel in a given step
//   TDIB::FindBlackLeftPixel, FindBlackRightPixel    first and last black pixel of a row
//   TDIB::FindBlackTopLine, FindBlackBottomLine      first row not all white, from each side
//   TDIB::ShiftLine                 one row shifted sideways over its whole stride
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// Calls visit(X, Y) for the pixels of the segment (X1, Y1)-(X2, Y2).
// Horizontal and vertical segments run in increasing coordinate, both ends
// included. A slanted segment starts at (X2, Y2) and takes n = max(|dx|, |dy|)
// steps whose sizes are held in single precision and multiplied in extended
// precision (a double step picks other pixels); withEnd adds the last point
// (X1, Y1), which the walkers leave out. T is int32_t, or uint32_t for the
// unsigned coordinates of InvertLine, whose checked differences then raise
// for a segment drawn towards the upper left.
template <class T, class Visit>
void WalkSegment(T X1, T Y1, T X2, T Y2, bool withEnd, Visit&& visit) {
  if (Y1 == Y2) {
    for (int64_t x = std::min(X1, X2); x <= int64_t(std::max(X1, X2)); ++x) visit(T(x), Y1);
    return;
  }
  if (X1 == X2) {
    for (int64_t y = std::min(Y1, Y2); y <= int64_t(std::max(Y1, Y2)); ++y) visit(X1, T(y));
    return;
  }
  const T dx = CheckedSub<T>(X1, X2), dy = CheckedSub<T>(Y1, Y2);
  const int64_t n = std::max(std::abs(int64_t(dx)), std::abs(int64_t(dy)));
  const float sx = float(Extended(dx) / Extended(n));
  const float sy = float(Extended(dy) / Extended(n));
  const int64_t last = withEnd ? n : n - 1;
  for (int64_t k = 0; k <= last; ++k) {
    const T x = CheckedAdd<T>(X2, CheckedCast<T>(Round(Extended(k) * Extended(sx))));
    const T y = CheckedAdd<T>(Y2, CheckedCast<T>(Round(Extended(k) * Extended(sy))));
    visit(x, y);
  }
}

template <class Px>
void FillSpan(Px px, uint8_t* row, uint32_t x0, uint32_t x1, uint32_t value) {
  if constexpr (Px::Bits == 8) {
    std::memset(row + x0, int(uint8_t(value)), x1 - x0 + 1);
  } else {
    for (uint32_t x = x0; x <= x1; ++x) px.Set(row, x, value);
  }
}

}  // namespace

// DrawHorzLine1Bit, DrawVertLine1Bit
//   Meant for 1-bit images: Value >= 1 sets the bits, anything else clears
//   them. Nothing when the run is reversed; the run is clipped to the image.
void TDIB::DrawHorzLine1Bit(int32_t X1, int32_t Y1, int32_t X2, int32_t Value) {
  if (X2 < X1 || Y1 < 0 || int64_t(Y1) >= int64_t(Height())) return;
  const int64_t x0 = std::max<int64_t>(X1, 0), x1 = std::min<int64_t>(X2, int64_t(Width()) - 1);
  if (x1 < x0) return;
  uint8_t* row = ScanLine(Y1);
  const bool set = Value >= 1;
  int64_t x = x0;
  for (; x <= x1 && (x & 7) != 0; ++x) PixelRow<1>::Set(row, uint32_t(x), set);
  if (x + 7 <= x1) {
    const int64_t whole = (x1 + 1 - x) >> 3;
    std::memset(row + (x >> 3), set ? 0xFF : 0x00, size_t(whole));
    x += whole * 8;
  }
  for (; x <= x1; ++x) PixelRow<1>::Set(row, uint32_t(x), set);
}

void TDIB::DrawVertLine1Bit(int32_t X1, int32_t Y1, int32_t Y2, int32_t Value) {
  if (Y2 < Y1 || X1 < 0 || int64_t(X1) >= int64_t(Width())) return;
  const int64_t y0 = std::max<int64_t>(Y1, 0), y1 = std::min<int64_t>(Y2, int64_t(Height()) - 1);
  for (int64_t y = y0; y <= y1; ++y) PixelRow<1>::Set(ScanLine(int32_t(y)), uint32_t(X1), Value >= 1);
}

// DrawHorzLine8Bit
//   Meant for 8-bit images: bytes X1 .. X2 of row Y1 := the low byte of
//   Value. Clipped to the image and to the row's bytes.
void TDIB::DrawHorzLine8Bit(int32_t X1, int32_t Y1, int32_t X2, int32_t Value) {
  if (X2 < X1 || Y1 < 0 || int64_t(Y1) >= int64_t(Height())) return;
  const int64_t last = std::min<int64_t>(Width(), BytesPerLine()) - 1;
  const int64_t x0 = std::max<int64_t>(X1, 0), x1 = std::min<int64_t>(X2, last);
  if (x1 < x0) return;
  std::memset(ScanLine(Y1) + x0, int(uint8_t(Value)), size_t(x1 - x0 + 1));
}

// DrawLine
//   Any format; Color is a pixel value. A slanted segment visits n + 1
//   points from (X2, Y2) to (X1, Y1). Pixels outside the image are skipped.
void TDIB::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Color) {
  const int64_t w = Width(), h = Height();
  const uint32_t value = uint32_t(Color);
  if (Y1 == Y2) {
    if (Y1 < 0 || Y1 >= h) return;
    const int64_t x0 = std::max<int64_t>(std::min(X1, X2), 0);
    const int64_t x1 = std::min<int64_t>(std::max(X1, X2), w - 1);
    if (x1 < x0) return;
    uint8_t* row = ScanLine(Y1);
    DispatchBitCount(BitCount(), [&](auto px) { FillSpan(px, row, uint32_t(x0), uint32_t(x1), value); });
    return;
  }
  if (X1 == X2) {
    if (X1 < 0 || X1 >= w) return;
    const int64_t y0 = std::max<int64_t>(std::min(Y1, Y2), 0);
    const int64_t y1 = std::min<int64_t>(std::max(Y1, Y2), h - 1);
    if (y1 < y0) return;
    DispatchBitCount(BitCount(), [&](auto px) {
      for (int64_t y = y0; y <= y1; ++y) px.Set(ScanLine(int32_t(y)), uint32_t(X1), value);
    });
    return;
  }
  // An image without pixels draws nothing, but the walk still checks the
  // segment's arithmetic.
  if (w == 0 || h == 0) return WalkSegment<int32_t>(X1, Y1, X2, Y2, true, [](int32_t, int32_t) {});
  DispatchBitCount(BitCount(), [&](auto px) {
    WalkSegment<int32_t>(X1, Y1, X2, Y2, true, [&](int32_t x, int32_t y) {
      if (x >= 0 && x < w && y >= 0 && y < h) px.Set(ScanLine(y), uint32_t(x), value);
    });
  });
}

// ExecProcForPixelInLine, FindPixelInLine
//   The walk without drawing: horizontal and vertical segments include both
//   ends, a slanted one visits n points from (X2, Y2), leaving out (X1, Y1).
//   Points are reported whether or not they lie in the image.
void TDIB::ExecProcForPixelInLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TLineProc LineProc,
                                  void* CustomData) const {
  WalkSegment<int32_t>(X1, Y1, X2, Y2, false, [&](int32_t x, int32_t y) { LineProc(x, y, CustomData); });
}

void TDIB::FindPixelInLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TPointList& PointList) const {
  WalkSegment<int32_t>(X1, Y1, X2, Y2, false, [&](int32_t x, int32_t y) { PointList.Add(x, y, false); });
}

// InvertLine
//   Each pixel v of the segment (n + 1 points when slanted) becomes
//   |Colors - 1 - v|. The coordinates are unsigned: a slanted segment with
//   X1 < X2 or Y1 < Y2 raises the integer-overflow error. Pixels outside
//   the image are skipped.
void TDIB::InvertLine(uint32_t X1, uint32_t Y1, uint32_t X2, uint32_t Y2) {
  const uint32_t w = Width(), h = Height();
  const int64_t top = int64_t(FColors) - 1;
  auto invert = [top](auto px, uint8_t* row, uint32_t x) {
    const int64_t r = top - int64_t(px.Get(row, x));
    px.Set(row, x, CheckedCast<uint32_t>(r < 0 ? -r : r));
  };
  if (Y1 == Y2 || X1 == X2) {
    // Axis-parallel runs clipped before walking: a coordinate past the image
    // would otherwise walk up to four billion pixels outside it.
    const uint32_t x0 = std::min(X1, X2), y0 = std::min(Y1, Y2);
    if (w == 0 || h == 0 || x0 >= w || y0 >= h) return;
    const uint32_t x1 = std::min(std::max(X1, X2), w - 1), y1 = std::min(std::max(Y1, Y2), h - 1);
    DispatchBitCount(BitCount(), [&](auto px) {
      for (uint32_t y = y0; y <= y1; ++y) {
        uint8_t* row = ScanLine(int32_t(y));
        for (uint32_t x = x0; x <= x1; ++x) invert(px, row, x);
      }
    });
    return;
  }
  if (w == 0 || h == 0) return WalkSegment<uint32_t>(X1, Y1, X2, Y2, true, [](uint32_t, uint32_t) {});
  DispatchBitCount(BitCount(), [&](auto px) {
    WalkSegment<uint32_t>(X1, Y1, X2, Y2, true, [&](uint32_t x, uint32_t y) {
      if (x < w && y < h) invert(px, ScanLine(int32_t(y)), x);
    });
  });
}

// CountBlackPixelsLine
//   The number of consecutive black pixels from (XStart, YStart) on, in
//   steps of (XInc, YInc), up to the image's edge; 0 when the start pixel is
//   not black or lies outside the image.
// Notes
//   1. A zero step would count the same pixel forever: it raises at once.
int32_t TDIB::CountBlackPixelsLine(int32_t XStart, int32_t YStart, int32_t XInc, int32_t YInc) const {
  if (XInc == 0 && YInc == 0) throw Exception("CountBlackPixelsLine needs a step other than (0, 0)");
  const int64_t w = Width(), h = Height();
  auto inside = [&](int32_t x, int32_t y) { return x >= 0 && x < w && y >= 0 && y < h; };
  if (!inside(XStart, YStart)) return 0;
  const uint32_t black = uint32_t(GetBlackValue());
  return DispatchBitCount(BitCount(), [&](auto px) {
    int32_t count = 0;
    int32_t x = XStart, y = YStart;
    while (inside(x, y) && px.Get(ScanLine(y), uint32_t(x)) == black) {
      count = CheckedAdd(count, 1);
      x = CheckedAdd(x, XInc);
      y = CheckedAdd(y, YInc);
    }
    return count;
  });
}

// FindBlackLeftPixel, FindBlackRightPixel
//   The first (last) column of row Y holding the black value; -1 when none
//   or when Y lies outside the image. An image without rows or columns
//   raises the integer-overflow error.
int32_t TDIB::FindBlackLeftPixel(int32_t Y) const {
  const uint32_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  if (Y < 0 || uint32_t(Y) >= h) return -1;
  const uint32_t black = uint32_t(GetBlackValue());
  const uint8_t* row = ScanLine(Y);
  return DispatchBitCount(BitCount(), [&](auto px) {
    for (uint32_t x = 0; x < w; ++x)
      if (px.Get(row, x) == black) return int32_t(x);
    return int32_t(-1);
  });
}

int32_t TDIB::FindBlackRightPixel(int32_t Y) const {
  const uint32_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  if (Y < 0 || uint32_t(Y) >= h) return -1;
  const uint32_t black = uint32_t(GetBlackValue());
  const uint8_t* row = ScanLine(Y);
  return DispatchBitCount(BitCount(), [&](auto px) {
    for (uint32_t x = w; x-- > 0;)
      if (px.Get(row, x) == black) return int32_t(x);
    return int32_t(-1);
  });
}

namespace {

// The first row, in the given order, holding a value other than white.
template <class Rows>
int32_t FirstRowNotWhite(const TDIB& dib, Rows rows) {
  const uint32_t w = dib.Width(), h = dib.Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  const uint32_t white = uint32_t(dib.GetWhiteValue());
  return DispatchBitCount(dib.BitCount(), [&](auto px) {
    for (uint32_t i = 0; i < h; ++i) {
      const uint32_t y = rows(i, h);
      const uint8_t* row = dib.ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x)
        if (px.Get(row, x) != white) return int32_t(y);
    }
    return int32_t(-1);
  });
}

}  // namespace

// FindBlackTopLine, FindBlackBottomLine
//   Unlike the pixel finders these look for anything that is not white.
int32_t TDIB::FindBlackTopLine() const {
  return FirstRowNotWhite(*this, [](uint32_t i, uint32_t) { return i; });
}

int32_t TDIB::FindBlackBottomLine() const {
  return FirstRowNotWhite(*this, [](uint32_t i, uint32_t h) { return h - 1 - i; });
}

// ShiftLine
//   Formats 1, 4, 8, 16, 24 and 32 bits; any other raises (also for Delta 0).
//   A row Y outside the image is left alone.
//   Positive Delta moves the row right. The whole stride moves, padding
//   included: on a left shift the pixels entering at the right end come from
//   the padding bytes first and only then from the background byte, which is
//   the low byte of ColorNewBackground (repeated per pixel in 1 and 4 bits).
void TDIB::ShiftLine(int32_t Y, int32_t Delta, int32_t ColorNewBackground) {
  const uint32_t a = uint32_t(Delta < 0 ? CheckedNeg(Delta) : Delta);
  const uint8_t c = uint8_t(ColorNewBackground);
  uint32_t bytes;
  uint32_t r = 0;
  uint8_t b = c;
  switch (PixelFormat()) {
    case pf1bit:
      bytes = a >> 3;
      r = a & 7;
      b = 0;
      for (int i = 0; i < 8; ++i) b = uint8_t(b | (c << i));
      break;
    case pf4bit:
      bytes = a >> 1;
      r = (a & 1) * 4;
      b = uint8_t((c << 4) | c);
      break;
    case pf8bit: bytes = a; break;
    case pf16bit: bytes = CheckedMul<uint32_t>(a, 2); break;
    case pf24bit: bytes = CheckedMul<uint32_t>(a, 3); break;
    case pf32bit: bytes = CheckedMul<uint32_t>(a, 4); break;
    default: throw Exception("Bit depht not supported for ShiftLine !");
  }
  if (Delta == 0 || Y < 0 || int64_t(Y) >= int64_t(Height())) return;
  uint8_t* row = ScanLine(Y);
  const uint32_t s = FBytesPerLine;
  const uint32_t moved = std::min(bytes, s);
  if (Delta > 0) {
    if (bytes > 0) {
      if (bytes < s) std::memmove(row + bytes, row, s - bytes);
      std::memset(row, b, moved);
    }
    if (r > 0) {
      for (uint32_t i = s; i-- > 0;) {
        const uint8_t before = i > 0 ? row[i - 1] : b;
        row[i] = uint8_t((row[i] >> r) | (before << (8 - r)));
      }
    }
  } else {
    if (bytes > 0) {
      if (bytes < s) std::memmove(row, row + bytes, s - bytes);
      std::memset(row + (s - moved), b, moved);
    }
    if (r > 0) {
      for (uint32_t i = 0; i < s; ++i) {
        const uint8_t after = i + 1 < s ? row[i + 1] : b;
        row[i] = uint8_t((row[i] << r) | (after >> (8 - r)));
      }
    }
  }
}

}  // namespace newvcl32
