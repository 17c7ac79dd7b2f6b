// Crimmins' geometric speckle filter (complementary hulling) on 8-bit images.
//
//   DespeckleCrimmins   in place, 32 passes per iteration
//
// Notes
//  1. Each pass reads one buffer in full and writes every pixel of the other
//     (the image and one duplicate of the same layout), so a pass decides all
//     pixels from the values before it. The eight passes of a direction
//     alternate image -> duplicate -> image, so the result is back in the
//     image after every direction.
//  2. In all four directions the neighbour c is the mirror of neighbour a
//     through the pixel. A pixel whose needed neighbours do not all lie
//     inside the image is copied unchanged, as is one whose condition fails;
//     the row is copied first and only the pixels with every needed
//     neighbour inside are then decided.
//  3. Values stay within 0..255: a pixel rises only below a higher neighbour
//     and falls only above a lower one.
#include <algorithm>
#include <cstring>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

struct Direction {
  int32_t ax, ay;  // offset of neighbour a; c lies at (-ax, -ay)
};

// Horizontal (a left), vertical (a above), diagonal (a upper right),
// anti-diagonal (a lower right).
constexpr Direction kDirections[4] = {{-1, 0}, {0, -1}, {1, -1}, {1, 1}};

template <int Pass>
inline uint8_t Decide(int32_t p, int32_t a, int32_t c) {
  bool up = false, down = false;
  if constexpr (Pass == 1) up = a >= p + 2;
  if constexpr (Pass == 2) up = a > p && c >= p;
  if constexpr (Pass == 3) up = a >= p && c > p;
  if constexpr (Pass == 4) up = c >= p + 2;
  if constexpr (Pass == 5) down = a <= p - 2;
  if constexpr (Pass == 6) down = a < p && c <= p;
  if constexpr (Pass == 7) down = a <= p && c < p;
  if constexpr (Pass == 8) down = c <= p - 2;
  return uint8_t(p + int32_t(up) - int32_t(down));
}

template <int Pass>
void RunPass(const TDIB& src, TDIB& dst, const Direction& d) {
  constexpr bool needsA = Pass != 4 && Pass != 8;
  constexpr bool needsC = Pass != 1 && Pass != 5;
  const int32_t w = int32_t(src.Width()), h = int32_t(src.Height());
  // Columns whose needed neighbours lie inside: a at x + ax, c at x - ax.
  int32_t lo = 0, hi = w;
  if (needsA) lo = std::max(lo, -d.ax), hi = std::min(hi, w - d.ax);
  if (needsC) lo = std::max(lo, d.ax), hi = std::min(hi, w + d.ax);
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* s = src.ScanLine(y);
    uint8_t* out = dst.ScanLine(y);
    std::memcpy(out, s, size_t(w));
    const int32_t ya = y + d.ay, yc = y - d.ay;
    if ((needsA && (ya < 0 || ya >= h)) || (needsC && (yc < 0 || yc >= h))) continue;
    const uint8_t* ra = needsA ? src.ScanLine(ya) : s;
    const uint8_t* rc = needsC ? src.ScanLine(yc) : s;
    const int32_t ax = d.ax;
    for (int32_t x = lo; x < hi; ++x)
      out[x] = Decide<Pass>(s[x], needsA ? ra[x + ax] : 0, needsC ? rc[x - ax] : 0);
  }
}

}  // namespace

void TDIB::DespeckleCrimmins(int32_t Iterations) {
  RequireBitCount(*this, 8);
  auto copy = Duplicate();
  if (Iterations <= 0) return;
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  TDIB& img = *this;
  TDIB& dup = *copy;
  for (int32_t i = 0; i < Iterations; ++i)
    for (const Direction& d : kDirections) {
      RunPass<1>(img, dup, d);
      RunPass<2>(dup, img, d);
      RunPass<3>(img, dup, d);
      RunPass<4>(dup, img, d);
      RunPass<5>(img, dup, d);
      RunPass<6>(dup, img, d);
      RunPass<7>(img, dup, d);
      RunPass<8>(dup, img, d);
    }
}

}  // namespace newvcl32
