// Geometric re-mapping by backward mapping.
//
//   TDIB::Warp          least-squares polynomial (1..6 coefficients) from control points
//   TDIB::Affine        affine mapping, nearest / bilinear / cubic
//   TDIB::Quadratic     quadratic mapping, nearest
//   TDIB::RotateAffine  in-place rotation about a pixel, nearest
//
// Notes
//  1. Every result pixel asks which source position it shows; the resampler
//     takes the pixel there or interpolates the raw values around it (palette
//     indices, or the packed value of deeper formats, as plain numbers).
//  2. The "inside" tests are made on the source position before truncation,
//     so a position far outside the image (or not a number) falls to the
//     background instead of overflowing an integer, and the truncations
//     that follow are plain conversions.
//  3. The quadratic mapping is evaluated at (x - 1, y - 1): a fit that maps
//     every control point to itself therefore moves the picture one pixel
//     right and down. Callers that fit control points rely on this.
//  4. Interpolated values are kept inside the raw range of the image's depth
//     (0..255 at 8 bits): an extrapolated or overshooting value would
//     otherwise wrap when it is stored.
#include <cmath>
#include <memory>
#include <vector>

#include "DIBUnit.h"
#include "container/PixelRow.h"
#include "platform/Runtime.h"

namespace newvcl32 {

using vcl::Exception;
using vcl::Extended;

namespace {

double MaxRaw(const TDIB& dib) {
  int32_t bits = dib.BitCount();
  if (bits >= 32) return 4294967295.0;
  return double((uint64_t(1) << bits) - 1);
}

double Clamp(double v, double hi) { return v < 0 ? 0 : (v > hi ? hi : v); }

// Cubic convolution with a = -1: through P1 at t = 0 and P2 at t = 1.
double CubicK(double p0, double p1, double p2, double p3, double t) {
  double inner = p3 - p2 + p1 - p0;
  double mid = (2 * p0 - 2 * p1 + p2 - p3) + t * inner;
  double outer = (p2 - p0) + t * mid;
  return p1 + t * outer;
}

// v is already inside 0..2^32-1: the plain conversion truncates toward zero.
uint32_t Rounded(double v) { return uint32_t(Extended(v) + 0.5L); }

// Map(x, y, sx, sy) gives the source position of result pixel (x, y). The
// depth is bound once per image (Px = PixelRow<bits>); source rows come from
// a table made once.
template <TInterpolation Mode, class Px, class Map>
void MapRows(const TDIB& src, TDIB& dst, Map& map, uint32_t background) {
  const int32_t w = int32_t(src.Width());
  const int32_t h = int32_t(src.Height());
  const double hi = MaxRaw(src);
  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  for (int32_t r = 0; r < h; ++r) rows[size_t(r)] = src.ScanLine(r);
  auto raw = [&](int64_t c, int64_t r) { return double(Px::Get(rows[size_t(r)], uint32_t(c))); };
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = dst.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      double sx, sy;
      map(x, y, sx, sy);
      uint32_t value = background;
      if constexpr (Mode == TInterpolation::ipNearest) {
        const double tx = sx + 0.5, ty = sy + 0.5;
        if (tx > -1.0 && tx < w && ty > -1.0 && ty < h)
          value = Px::Get(rows[size_t(int64_t(ty))], uint32_t(int64_t(tx)));
      } else if constexpr (Mode == TInterpolation::ipBilinear) {
        if (sx > -1.0 && sx < w - 1 && sy > -1.0 && sy < h - 1) {
          const int64_t c = int64_t(sx), r = int64_t(sy);
          const double dx = sx - double(c), dy = sy - double(r);
          const double p00 = raw(c, r), p10 = raw(c + 1, r);
          const double p01 = raw(c, r + 1), p11 = raw(c + 1, r + 1);
          const double top = p00 + dx * (p10 - p00);
          const double bottom = p01 + dx * (p11 - p01);
          const double v = top + dy * (bottom - top);
          value = Rounded(Clamp(v, hi));
        }
      } else {
        if (sx >= 1.0 && sx < w - 2 && sy >= 1.0 && sy < h - 2) {
          const int64_t c = int64_t(sx), r = int64_t(sy);
          const double dx = sx - double(c), dy = sy - double(r);
          double R[4];
          for (int k = 0; k < 4; ++k) {
            const int64_t row = r - 1 + k;
            R[k] = CubicK(raw(c - 1, row), raw(c, row), raw(c + 1, row), raw(c + 2, row), dx);
          }
          const double v = CubicK(R[0], R[1], R[2], R[3], dy);
          value = Rounded(Clamp(v, hi < 255 ? hi : 255));
        }
      }
      Px::Set(out, uint32_t(x), value);
    }
  }
}

template <TInterpolation Mode, class Map>
void MapBackward(const TDIB& src, TDIB& dst, Map map, int32_t NewBackground) {
  if (src.Width() == 0 || src.Height() == 0) return;
  DispatchBitCount(src.BitCount(), [&](auto px) {
    MapRows<Mode, decltype(px)>(src, dst, map, uint32_t(NewBackground));
  });
}

}  // namespace

std::unique_ptr<TDIB> TDIB::Affine(double x0, double X1, double X2, double y0, double Y1, double Y2,
                                   TInterpolation Interpolation, int32_t NewBackground) const {
  if (Interpolation != TInterpolation::ipNearest && Interpolation != TInterpolation::ipBilinear &&
      Interpolation != TInterpolation::ipCubic)
    throw Exception("Invalid interpolation type");
  auto result = Duplicate();
  auto map = [=](int32_t x, int32_t y, double& sx, double& sy) {
    sx = x0 + X1 * x + X2 * y;
    sy = y0 + Y1 * x + Y2 * y;
  };
  switch (Interpolation) {
    case TInterpolation::ipNearest: MapBackward<TInterpolation::ipNearest>(*this, *result, map, NewBackground); break;
    case TInterpolation::ipBilinear: MapBackward<TInterpolation::ipBilinear>(*this, *result, map, NewBackground); break;
    case TInterpolation::ipCubic: MapBackward<TInterpolation::ipCubic>(*this, *result, map, NewBackground); break;
  }
  return result;
}

std::unique_ptr<TDIB> TDIB::Quadratic(const double* xa, const double* ya, TInterpolation Interpolation,
                                      int32_t NewBackground) const {
  if (Interpolation != TInterpolation::ipNearest) throw Exception("bad interpolation quadratic");
  auto result = Duplicate();
  double a[6], b[6];
  for (int k = 0; k < 6; ++k) {
    a[k] = xa[k];
    b[k] = ya[k];
  }
  auto poly = [](const double* c, double X, double Y) {
    double s = c[0];
    s = s + c[1] * X;
    s = s + c[2] * Y;
    s = s + c[3] * X * X;
    s = s + c[4] * X * Y;
    s = s + c[5] * Y * Y;
    return s;
  };
  auto map = [&](int32_t x, int32_t y, double& sx, double& sy) {
    double X = double(x) - 1, Y = double(y) - 1;
    sx = poly(a, X, Y);
    sy = poly(b, X, Y);
  };
  MapBackward<TInterpolation::ipNearest>(*this, *result, map, NewBackground);
  return result;
}

std::unique_ptr<TDIB> TDIB::Warp(const double* Points, int32_t npoints, int32_t ncoeffs, TInterpolation Interpolation,
                                 int32_t NewBackground) const {
  if (ncoeffs > 6) throw Exception("Too many coefficient polynomials!");
  if (ncoeffs < 1) throw Exception("Polynomials must have at least one coefficient!");
  if (npoints < ncoeffs) throw Exception("control points must be >= polynomials coefficient!");

  TXiteMatrix A(npoints, ncoeffs), U(npoints, 1), V(npoints, 1);
  for (int32_t k = 0; k < npoints; ++k) {
    const double* p = Points + size_t(k) * 4;
    const double x = p[0], y = p[1];
    const double terms[6] = {1, x, y, x * x, x * y, y * y};
    for (int32_t j = 0; j < ncoeffs; ++j) A.SetElement(k, j, terms[j]);
    U.SetElement(k, 0, p[2]);
    V.SetElement(k, 0, p[3]);
  }
  auto P = A.PseudoInv();
  auto cx = P->Mult(U);
  auto cy = P->Mult(V);
  double xa[6] = {0, 0, 0, 0, 0, 0}, ya[6] = {0, 0, 0, 0, 0, 0};
  for (int32_t j = 0; j < ncoeffs; ++j) {
    xa[j] = cx->GetElement(j, 0);
    ya[j] = cy->GetElement(j, 0);
  }
  if (ncoeffs <= 3) return Affine(xa[0], xa[1], xa[2], ya[0], ya[1], ya[2], Interpolation, NewBackground);
  return Quadratic(xa, ya, Interpolation, NewBackground);
}

void TDIB::RotateAffine(double Angle, int32_t XC, int32_t YC, int32_t NewBackground) {
  const double a = double(Extended(Angle) / 180 * 3.14159265358979323846264338327950288L);
  const double c = std::cos(a), s = std::sin(a);
  const double x0 = XC - c * XC + s * YC;
  const double y0 = YC - s * XC - c * YC;
  auto rotated = Affine(x0, c, -s, y0, s, c, TInterpolation::ipNearest, NewBackground);
  Copy(*rotated);
}

}  // namespace newvcl32
