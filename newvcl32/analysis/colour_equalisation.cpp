// Automatic colour equalisation: each pixel is compared with other pixels of
// its plane, every comparison weighted by the inverse of their distance, so
// that a pixel brighter than its surroundings is brightened and a darker one
// darkened; the plane is then rescaled to 0..255.
//
//   TDIB::AutoColorEqualization   pf8bit itself, pf24bit channel by channel
//
// The compared pixels: method 0 every pixel of the image, method 1 a square
// window of half-size Round(Width / 10) limited to 3..255, any other method
// the row, the column and the two diagonals through the pixel.
#include <algorithm>
#include <cmath>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// The per-call tables and one plane's corrected values.
class TColourEqualiser {
public:
  TColourEqualiser(int32_t Method, double Slope, int32_t Width, int32_t Height)
      : FMethod(Method), FW(Width), FH(Height), FValues(size_t(CheckedMul<int32_t>(Width, Height))) {
    FSlope.resize(256 * 256);
    for (int32_t a = 0; a < 256; ++a)
      for (int32_t b = 0; b < 256; ++b)
        FSlope[size_t(a * 256 + b)] = CheckedCast<int32_t>(Round(Extended(Slope) * (a - b)));
    FS = CheckedCast<int32_t>(Round(255 * Extended(Slope)));
    FHalf = int32_t(std::clamp<int64_t>(Round(Extended(Width) / 10), 3, 255));
    // Distances by |dx| and |dy| for the two area methods; the line method
    // needs straight steps (by dy = 0) and diagonal steps (|dx| = |dy|).
    if (FMethod == 0) {
      FDistW = FW;
      FDistH = FH;
    } else if (FMethod == 1) {
      FDistW = FDistH = FHalf + 1;
    } else {
      FDistW = std::max(FW, FH);
      FDistH = 1;
    }
    FDistance.resize(size_t(FDistW) * size_t(FDistH));
    FSOverD.resize(FDistance.size());
    for (int32_t dx = 0; dx < FDistW; ++dx)
      for (int32_t dy = 0; dy < FDistH; ++dy) {
        const size_t i = size_t(dx) * size_t(FDistH) + size_t(dy);
        FDistance[i] = std::sqrt(double(dx) * dx + double(dy) * dy);
        FSOverD[i] = i == 0 ? 0 : FS / FDistance[i];  // the pixel itself never counts
      }
    if (FMethod != 0 && FMethod != 1) {
      const int32_t n = std::min(FW, FH);
      FDiagonal.resize(size_t(std::max(n, 0)));
      FSOverDiagonal.resize(FDiagonal.size());
      for (int32_t k = 1; k < n; ++k) {
        FDiagonal[size_t(k)] = std::sqrt(2 * double(k) * k);
        FSOverDiagonal[size_t(k)] = FS / FDiagonal[size_t(k)];
      }
    }
  }

  // Corrects the 8-bit plane in place.
  void Equalise(TDIB& Plane) {
    FPixels.resize(FValues.size());
    for (int32_t y = 0; y < FH; ++y) std::copy_n(Plane.ScanLine(y), FW, FPixels.begin() + ptrdiff_t(y) * FW);
    double smallest = 2147483647, largest = -2147483647;
    for (int32_t y = 0; y < FH; ++y)
      for (int32_t x = 0; x < FW; ++x) {
        const double L = FMethod == 0 ? CompareAll(x, y) : FMethod == 1 ? CompareWindow(x, y) : CompareLines(x, y);
        FValues[size_t(y) * size_t(FW) + size_t(x)] = L;
        smallest = std::min(smallest, L);
        largest = std::max(largest, L);
      }
    if (FW == 0 || FH == 0) return;
    // A uniform plane has every value and the largest 0: EZeroDivide.
    const Extended scale = FDiv<Extended>(255, largest);
    for (int32_t y = 0; y < FH; ++y) {
      uint8_t* row = Plane.ScanLine(y);
      const double* L = &FValues[size_t(y) * size_t(FW)];
      for (int32_t x = 0; x < FW; ++x) row[x] = uint8_t(std::clamp<int64_t>(Round(scale * L[x] + 127.5L), 0, 255));
    }
  }

private:
  // Sums of one pixel's comparisons; Value() is T / N (N = 0 raises).
  struct TSums {
    const int32_t* R;
    double T = 0, N = 0;
    void Add(uint8_t b, double d, double sOverD) {
      T += R[b] / d;
      N += sOverD;
    }
    double Value() const { return FDiv(T, N); }
  };

  TSums Start(int32_t x, int32_t y) const { return TSums{&FSlope[size_t(Pixel(x, y)) * 256]}; }
  uint8_t Pixel(int32_t x, int32_t y) const { return FPixels[size_t(y) * size_t(FW) + size_t(x)]; }
  size_t DistIndex(int32_t dx, int32_t dy) const { return size_t(std::abs(dx)) * size_t(FDistH) + size_t(std::abs(dy)); }
  void AddAt(TSums& s, int32_t x, int32_t y, int32_t xx, int32_t yy) const {
    const size_t i = DistIndex(xx - x, yy - y);
    s.Add(Pixel(xx, yy), FDistance[i], FSOverD[i]);
  }
  // Along a row or a column of the line method.
  void AddStraight(TSums& s, int32_t xx, int32_t yy, int32_t Steps) const {
    const size_t i = size_t(std::abs(Steps));
    s.Add(Pixel(xx, yy), FDistance[i], FSOverD[i]);
  }

  // Columns outer, rows inner, as the sums are meant to add up.
  double CompareAll(int32_t x, int32_t y) const {
    TSums s = Start(x, y);
    for (int32_t xx = 0; xx < FW; ++xx)
      for (int32_t yy = 0; yy < FH; ++yy)
        if (xx != x || yy != y) AddAt(s, x, y, xx, yy);
    return s.Value();
  }

  double CompareWindow(int32_t x, int32_t y) const {
    TSums s = Start(x, y);
    const int32_t y0 = std::max(0, y - FHalf), y1 = std::min(FH - 1, y + FHalf);
    for (int32_t xx = std::max(0, x - FHalf); xx <= std::min(FW - 1, x + FHalf); ++xx)
      for (int32_t yy = y0; yy <= y1; ++yy)
        if (xx != x || yy != y) AddAt(s, x, y, xx, yy);
    return s.Value();
  }

  // The row, the column, then the diagonals up-left, down-right, up-right
  // and down-left, each walked from its far end toward the pixel.
  double CompareLines(int32_t x, int32_t y) const {
    TSums s = Start(x, y);
    for (int32_t xx = 0; xx < FW; ++xx)
      if (xx != x) AddStraight(s, xx, y, xx - x);
    for (int32_t yy = 0; yy < FH; ++yy)
      if (yy != y) AddStraight(s, x, yy, yy - y);
    const auto diagonal = [&](int32_t kMax, int32_t sx, int32_t sy) {
      for (int32_t k = kMax; k >= 1; --k)
        s.Add(Pixel(x + sx * k, y + sy * k), FDiagonal[size_t(k)], FSOverDiagonal[size_t(k)]);
    };
    diagonal(std::min(x, y), -1, -1);
    diagonal(std::min(FW - 1 - x, FH - 1 - y), 1, 1);
    diagonal(std::min(FW - 1 - x, y), 1, -1);
    diagonal(std::min(FH - 1 - y, x), -1, 1);
    return s.Value();
  }

  int32_t FMethod, FW, FH;
  int32_t FS = 0, FHalf = 3;
  int32_t FDistW = 0, FDistH = 0;
  std::vector<int32_t> FSlope;     // R[a][b] = Round(Slope x (a - b)), row a
  std::vector<double> FDistance;   // by |dx|, |dy|
  std::vector<double> FSOverD;     // S / distance, the same for every pixel
  std::vector<double> FDiagonal;   // line method: the distance of diagonal step k
  std::vector<double> FSOverDiagonal;
  std::vector<double> FValues;     // the plane's corrected values
  std::vector<uint8_t> FPixels;    // the plane's levels before correction
};

}  // namespace

// Notes:
//  1. Accepts pf8bit and pf24bit; other formats raise.
//  2. The new level is Round(255 / largest x L + 127.5) limited to 0..255, so
//     values above half the largest all reach 255.
//  3. A Slope below 1/510 (S = 0) or a plane with nothing to compare divides
//     by a zero sum and raises; a uniform plane raises EZeroDivide.
void TDIB::AutoColorEqualization(int32_t Method, double Slope) {
  if (FPixelFormat != pf8bit && FPixelFormat != pf24bit)
    throw Exception("This operation require different bit per pixel bitmap !");
  TColourEqualiser equaliser(Method, Slope, int32_t(Width()), int32_t(Height()));
  if (FPixelFormat == pf8bit) {
    equaliser.Equalise(*this);
    return;
  }
  const std::unique_ptr<TDIB> r = GetRedChannel(), g = GetGreenChannel(), b = GetBlueChannel();
  for (TDIB* c : {r.get(), g.get(), b.get()}) equaliser.Equalise(*c);
  SetRGBChannels(*r, *g, *b);
}

}  // namespace newvcl32
