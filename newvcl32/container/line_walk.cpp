// Segment walks and row shifts of TDIB.
//
//   WalkSegment (local)          the pixels of a segment, shared by the walkers below
//   TDIB::DrawLine               the segment drawn, both ends included
//   TDIB::ShiftLine              one row shifted sideways over its whole stride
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
// (X1, Y1), which the walkers leave out.
template <class Visit>
void WalkSegment(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool withEnd, Visit&& visit) {
  if (Y1 == Y2) {
    for (int64_t x = std::min(X1, X2); x <= std::max(X1, X2); ++x) visit(int32_t(x), Y1);
    return;
  }
  if (X1 == X2) {
    for (int64_t y = std::min(Y1, Y2); y <= std::max(Y1, Y2); ++y) visit(X1, int32_t(y));
    return;
  }
  const int32_t dx = CheckedSub(X1, X2), dy = CheckedSub(Y1, Y2);
  if (dx == INT32_MIN || dy == INT32_MIN) throw EIntOverflow();
  const int32_t n = std::max(std::abs(dx), std::abs(dy));
  const float sx = float(Extended(dx) / Extended(n));
  const float sy = float(Extended(dy) / Extended(n));
  const int64_t last = withEnd ? n : int64_t(n) - 1;
  for (int64_t k = 0; k <= last; ++k) {
    const int32_t x = CheckedAdd(X2, CheckedCast<int32_t>(Round(Extended(k) * Extended(sx))));
    const int32_t y = CheckedAdd(Y2, CheckedCast<int32_t>(Round(Extended(k) * Extended(sy))));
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

// DrawLine
//   Any format; Color is a pixel value. Pixels outside the image are skipped.
void TDIB::DrawLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Color) {
  const int64_t w = Width(), h = Height();
  if (Y1 == Y2 && X1 != X2) {
    if (Y1 < 0 || Y1 >= h) return;
    const int64_t x0 = std::max<int64_t>(std::min(X1, X2), 0);
    const int64_t x1 = std::min<int64_t>(std::max(X1, X2), w - 1);
    if (x1 < x0) return;
    uint8_t* row = ScanLine(Y1);
    DispatchBitCount(BitCount(), [&](auto px) { FillSpan(px, row, uint32_t(x0), uint32_t(x1), uint32_t(Color)); });
    return;
  }
  WalkSegment(X1, Y1, X2, Y2, true, [&](int32_t x, int32_t y) {
    if (x >= 0 && x < w && y >= 0 && y < h) SetPixelValue(x, y, Color);
  });
}

// ShiftLine
//   Formats 1, 4, 8, 16, 24 and 32 bits; any other raises (also for Delta 0).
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
  if (Delta == 0) return;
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
