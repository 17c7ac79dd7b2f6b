// Flips and rotations of TDIB, in place.
//
//   TDIB::SwapRedAndBlue    red and blue bytes exchanged (24 and 32 bits)
//   TDIB::FlipVertical      mirrored top to bottom
//   TDIB::FlipHorizontal    mirrored left to right
//   TDIB::Rotate90          a quarter turn clockwise
//   TDIB::Rotate180         a half turn
//   TDIB::Rotate270         a quarter turn counter-clockwise
//   TDIB::Rotate            a turn by any angle about the centre, nearest neighbour
//
// The rotations build the turned picture in a temporary image of the same
// format, resize this image to it and copy the rows over, so that the
// palette stays this image's own.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// Round(Extended(a) + b), the sum of two doubles rounded half to even,
// without switching the rounding mode for the common case. Below 2^20 the
// double sum d lies within 2^-33 of the exact sum and the extended one within
// 2^-44, so when d is more than 2^-20 from every half all three round to the
// same nearest integer, which the conversion gives in the default (nearest)
// mode. Near a half, or beyond 2^20, the extended sum decides as ever.
inline int64_t RoundSum(double a, double b) {
#if defined(__SSE2__)
  const double d = a + b;
  if (std::fabs(d) < 0x1p20) {
    const int64_t k = _mm_cvtsd_si64(_mm_set_sd(d));
    if (std::fabs(std::fabs(d - double(k)) - 0.5) > 0x1p-20) return k;
  }
#endif
  return Round(Extended(a) + b);
}

#if defined(__SSE2__)
// RoundSum(a[0], b) and RoundSum(a[1], b) into k when both take RoundSum's
// quick way; false, k undefined, when either needs the extended sum. The
// lanes do RoundSum's own steps: the same double sum (addpd rounds as addsd),
// the same conversion in the default nearest mode (below 2^20 the 32-bit
// result equals the 64-bit one), the same exact difference d - k and the
// same two comparisons, which are false for a NaN as in RoundSum. So a lane
// passes exactly when RoundSum would return its quick k, and RoundSum's
// exactness argument carries over unchanged.
inline bool QuickRoundSums(const double* a, double b, int32_t k[2]) {
  const __m128d signless = _mm_castsi128_pd(_mm_set1_epi64x(INT64_MAX));
  const __m128d d = _mm_add_pd(_mm_loadu_pd(a), _mm_set1_pd(b));
  const __m128i ki = _mm_cvtpd_epi32(d);
  const __m128d off = _mm_and_pd(_mm_sub_pd(d, _mm_cvtepi32_pd(ki)), signless);
  const __m128d small = _mm_cmplt_pd(_mm_and_pd(d, signless), _mm_set1_pd(0x1p20));
  const __m128d clear = _mm_cmpgt_pd(_mm_and_pd(_mm_sub_pd(off, _mm_set1_pd(0.5)), signless), _mm_set1_pd(0x1p-20));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(k), ki);
  return _mm_movemask_pd(_mm_and_pd(small, clear)) == 3;
}
#endif

constexpr std::array<uint8_t, 256> MakeBitReversed() {
  std::array<uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b)
      if (i & (1 << b)) r |= 0x80 >> b;
    t[size_t(i)] = uint8_t(r);
  }
  return t;
}
constexpr std::array<uint8_t, 256> BitReversed = MakeBitReversed();

void RequireRowsAndColumns(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

// Writes every pixel (x, y) of src to map(x, y) of dst, in square tiles so
// that both images are walked with few cache misses.
template <class Px, class Map>
void CopyMapped(Px px, const TDIB& src, TDIB& dst, Map map) {
  constexpr uint32_t T = 64;
  const uint32_t w = src.Width(), h = src.Height();
  for (uint32_t by = 0; by < h; by += T) {
    const uint32_t ey = std::min(by + T, h);
    for (uint32_t bx = 0; bx < w; bx += T) {
      const uint32_t ex = std::min(bx + T, w);
      for (uint32_t y = by; y < ey; ++y) {
        const uint8_t* row = src.ScanLine(int32_t(y));
        for (uint32_t x = bx; x < ex; ++x) {
          const auto [tx, ty] = map(x, y);
          px.Set(dst.ScanLine(int32_t(ty)), tx, px.Get(row, x));
        }
      }
    }
  }
}

// Resizes dib to tmp's size and copies tmp's pixel rows over its own.
void TakeRows(TDIB& dib, const TDIB& tmp) {
  dib.Resize(int32_t(tmp.Width()), int32_t(tmp.Height()), 0);
  std::memcpy(dib.Bits(), tmp.Bits(), size_t(tmp.BytesPerLine()) * tmp.Height());
}

}  // namespace

// SwapRedAndBlue
//   24 bits: bytes 3x and 3x + 2 of every pixel exchanged; 32 bits: bytes 4x
//   and 4x + 2. Other formats hold no separate red and blue bytes and are
//   left unchanged.
void TDIB::SwapRedAndBlue() {
  RequireRowsAndColumns(*this);
  const int32_t bytesPerPixel = BitCount() == 24 ? 3 : BitCount() == 32 ? 4 : 0;
  if (bytesPerPixel == 0) return;
  const uint32_t w = Width(), h = Height();
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* p = ScanLine(int32_t(y));
    for (uint32_t x = 0; x < w; ++x, p += bytesPerPixel) std::swap(p[0], p[2]);
  }
}

// FlipVertical: rows i and Height - 1 - i exchanged, padding included.
void TDIB::FlipVertical() {
  const uint32_t h = Height();
  if (h == 0) throw EIntOverflow();
  if (FBytesPerLine == 0) return;  // rows without bytes: nothing to exchange
  std::vector<uint8_t> buffer(FBytesPerLine);
  for (uint32_t i = 0; i < h / 2; ++i) {
    uint8_t* a = ScanLine(int32_t(i));
    uint8_t* b = ScanLine(int32_t(h - 1 - i));
    std::memcpy(buffer.data(), a, FBytesPerLine);
    std::memcpy(a, b, FBytesPerLine);
    std::memcpy(b, buffer.data(), FBytesPerLine);
  }
}

// FlipHorizontal
//   1 and 4 bits: the used bytes are reversed with their bits (nibbles)
//   reversed, then the row is shifted left by the unused part of its last
//   byte with ShiftLine; since ShiftLine moves the whole stride, the padding
//   bits after the picture take what the padding bytes held.
//   8, 16, 24 and 32 bits: pixels x and Width - 1 - x exchanged.
void TDIB::FlipHorizontal() {
  RequireRowsAndColumns(*this);
  const uint32_t w = Width(), h = Height(), u = FUsedBytesPerLine;
  const int32_t white = GetWhiteValue();
  const int bits = BitCount();
  if (bits == 1 || bits == 4) {
    const int32_t shift = bits == 1 ? int32_t(w) - int32_t(u * 8) : int32_t(w) - int32_t(u * 2);
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* row = ScanLine(int32_t(y));
      for (uint32_t j = 0; j < (u + 1) / 2; ++j) {
        uint8_t a = row[j], b = row[u - 1 - j];
        if (bits == 1) {
          row[j] = BitReversed[b];
          row[u - 1 - j] = BitReversed[a];
        } else {
          row[j] = uint8_t((b << 4) | (b >> 4));
          row[u - 1 - j] = uint8_t((a << 4) | (a >> 4));
        }
      }
      ShiftLine(int32_t(y), shift, white);
    }
    return;
  }
  DispatchBitCount(bits, [&](auto px) {
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* row = ScanLine(int32_t(y));
      for (uint32_t x = 0, x2 = w - 1; x < x2; ++x, --x2) {
        const uint32_t a = px.Get(row, x);
        px.Set(row, x, px.Get(row, x2));
        px.Set(row, x2, a);
      }
    }
  });
}

namespace {

struct Turned {
  uint32_t X, Y;
};

}  // namespace

// Rotate90: pixel (x, y) of a W x H image goes to (H - 1 - y, x) of an
// H x W one. The resolutions are exchanged, each passed through dpi.
void TDIB::Rotate90() {
  RequireRowsAndColumns(*this);
  const uint32_t h = Height();
  TDIB tmp;
  tmp.New(int32_t(h), int32_t(Width()), PixelFormat(), YResolution(), XResolution());
  DispatchBitCount(BitCount(), [&](auto px) {
    CopyMapped(px, *this, tmp, [h](uint32_t x, uint32_t y) { return Turned{h - 1 - y, x}; });
  });
  TakeRows(*this, tmp);
  SetXResolution(tmp.XResolution());
  SetYResolution(tmp.YResolution());
}

// Rotate180: pixel (x, y) goes to (W - 1 - x, H - 1 - y); resolution kept.
void TDIB::Rotate180() {
  RequireRowsAndColumns(*this);
  const uint32_t w = Width(), h = Height();
  TDIB tmp;
  tmp.New(int32_t(w), int32_t(h), PixelFormat(), XResolution(), YResolution());
  DispatchBitCount(BitCount(), [&](auto px) {
    CopyMapped(px, *this, tmp, [w, h](uint32_t x, uint32_t y) { return Turned{w - 1 - x, h - 1 - y}; });
  });
  TakeRows(*this, tmp);
}

// Rotate270: pixel (x, y) goes to (y, W - 1 - x) of an H x W image.
void TDIB::Rotate270() {
  RequireRowsAndColumns(*this);
  const uint32_t w = Width();
  TDIB tmp;
  tmp.New(int32_t(Height()), int32_t(w), PixelFormat(), YResolution(), XResolution());
  DispatchBitCount(BitCount(), [&](auto px) {
    CopyMapped(px, *this, tmp, [w](uint32_t x, uint32_t y) { return Turned{y, w - 1 - x}; });
  });
  TakeRows(*this, tmp);
  SetXResolution(tmp.XResolution());
  SetYResolution(tmp.YResolution());
}

// Rotate
//   DegAngle in degrees, clockwise on the screen for positive angles, about
//   (W div 2, H div 2). CanResize: the canvas becomes the box of the turned
//   corners; otherwise it stays W x H. Target pixels whose source falls
//   outside get BackgroundColor. The resolution is kept.
// Notes
//   1. The angle, its sine and cosine and the per-row and per-column terms
//      are held as doubles and summed in extended precision before rounding,
//      which decides the sampled pixel at the half-pixel boundaries (a turn
//      by 90 degrees of an image of even height leaves a background column).
void TDIB::Rotate(double DegAngle, bool CanResize, int32_t BackgroundColor) {
  const Extended pi = 3.14159265358979323846264338327950288L;
  double t = double(Extended(DegAngle) * pi / 180);
  double s = double(sinl(t)), c = double(cosl(t));
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const int32_t cx = w / 2, cy = h / 2;

  int32_t nw = w, nh = h;
  if (CanResize) {
    const TPoint corners[4] = {{0, 0}, {0, h - 1}, {w - 1, h - 1}, {w - 1, 0}};
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (const TPoint& p : corners) {
      const Extended ex = Extended(p.X - cx), ey = Extended(p.Y - cy);
      const int64_t X = Round(ex * c - ey * s + cx);
      const int64_t Y = Round(ex * s + ey * c + cy);
      minX = std::min(minX, X), maxX = std::max(maxX, X);
      minY = std::min(minY, Y), maxY = std::max(maxY, Y);
    }
    nw = CheckedCast<int32_t>(maxX - minX + 1);
    nh = CheckedCast<int32_t>(maxY - minY + 1);
  }
  const int32_t cx2 = nw / 2, cy2 = nh / 2;
  const int32_t dx = cx - cx2, dy = cy - cy2;
  TDIB tmp;
  tmp.New(nw, nh, PixelFormat(), XResolution(), YResolution());
  t = -t;
  s = double(sinl(t));
  c = double(cosl(t));

  std::vector<double> A(static_cast<size_t>(nw)), B(static_cast<size_t>(nw));
  for (int32_t x = 0; x < nw; ++x) {
    A[size_t(x)] = double(Extended(x - cx2) * c);
    B[size_t(x)] = double(Extended(x - cx2) * s);
  }
  // The source pixel of each target pixel; the sums are rounded two at a
  // time where the quick test holds for both, one by one otherwise.
  const uint32_t background = uint32_t(BackgroundColor);
  DispatchBitCount(BitCount(), [&](auto px) {
    auto put = [&](uint8_t* dst, int32_t x, int64_t sx, int64_t sy) {
      const uint32_t v = (sx >= 0 && sx < w && sy >= 0 && sy < h) ? px.Get(ScanLine(int32_t(sy)), uint32_t(sx)) : background;
      px.Set(dst, uint32_t(x), v);
    };
    for (int32_t y = 0; y < nh; ++y) {
      const double oX = double(-Extended(y - cy2) * s + cx2 + dx);
      const double oY = double(Extended(y - cy2) * c + cy2 + dy);
      uint8_t* dst = tmp.ScanLine(y);
      int32_t x = 0;
#if defined(__SSE2__)
      for (; x + 2 <= nw; x += 2) {
        int32_t sx[2], sy[2];
        if (QuickRoundSums(&A[size_t(x)], oX, sx) & QuickRoundSums(&B[size_t(x)], oY, sy)) {
          put(dst, x, sx[0], sy[0]);
          put(dst, x + 1, sx[1], sy[1]);
        } else {
          put(dst, x, RoundSum(A[size_t(x)], oX), RoundSum(B[size_t(x)], oY));
          put(dst, x + 1, RoundSum(A[size_t(x) + 1], oX), RoundSum(B[size_t(x) + 1], oY));
        }
      }
#endif
      for (; x < nw; ++x) put(dst, x, RoundSum(A[size_t(x)], oX), RoundSum(B[size_t(x)], oY));
    }
  });
  TakeRows(*this, tmp);
}

}  // namespace newvcl32
