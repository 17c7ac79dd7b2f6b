// Comparison of two images pixel by pixel.
//
//   Distance              summed squared search distances of differing gray levels
//   Correlation           correlation coefficient of two equally sized images
//   CorrelationAt         ... of the image and a window of a larger one
//   CorrelationWithMask   ... over the black pixels of a mask
//   Darkize               1-bit black thickened by one row up and down
//   CorrelationOfValues   the coefficient over two value sets (shared with the
//                         template search)
//
// Correlations read the raw pixel value, divided by 255 unless the image is
// 1-bit, so a 24-bit image correlates its packed value, not a gray level.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "layout/ComparisonSupport.h"

namespace newvcl32 {

namespace {

constexpr const char* kCorrelationSize = "Correlation available only on same size image";
constexpr const char* kCorrelationMaskSize = "Correlation available only on same size mask";
constexpr const char* kCorrelationMask1Bit = "Correlation mask is not 1 bit per pixel";

void RequirePixels(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

std::vector<uint8_t> GrayLevels(const TDIB& dib) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::vector<uint8_t> g(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) g[size_t(y) * size_t(w) + size_t(x)] = dib.GetPixelGray(x, y, gcWeighed);
  return g;
}

}  // namespace

void ReadNormalisedValues(const TDIB& dib, int32_t x0, int32_t y0, int32_t w, int32_t h, std::vector<double>& out) {
  out.resize(size_t(w) * size_t(h));
  const double scale = dib.PixelFormat() == pf1bit ? 1.0 : 255.0;
  DispatchBitCount(dib.BitCount(), [&](auto px) {
    double* o = out.data();
    for (int32_t j = 0; j < h; ++j) {
      const uint8_t* row = dib.ScanLine(y0 + j);
      for (int32_t i = 0; i < w; ++i) *o++ = double(px.Get(row, uint32_t(x0 + i))) / scale;
    }
  });
}

double CorrelationOfValues(const std::vector<double>& a, const std::vector<double>& b, const TDIB* mask) {
  const int32_t n = CheckedCast<int32_t>(int64_t(a.size()));
  double sa = 0, sb = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    sa += a[i];
    sb += b[i];
  }
  const double a0 = sa / n, b0 = sb / n;
  double sab = 0, saa = 0, sbb = 0;
  if (mask == nullptr) {
    for (size_t i = 0; i < a.size(); ++i) {
      const double da = a[i] - a0, db = b[i] - b0;
      sab += da * db;
      saa += da * da;
      sbb += db * db;
    }
  } else {
    const uint32_t black = uint32_t(mask->GetBlackValue()), w = mask->Width(), h = mask->Height();
    size_t i = 0;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* row = mask->ScanLine(int32_t(y));
      for (uint32_t x = 0; x < w; ++x, ++i) {
        if (PixelRow<1>::Get(row, x) != black) continue;
        const double da = a[i] - a0, db = b[i] - b0;
        sab += da * db;
        saa += da * da;
        sbb += db * db;
      }
    }
  }
  if (saa == 0 || sbb == 0) return 0;
  return sab / std::sqrt(sbb * saa);
}

// The first square around a differing pixel that holds its gray level gives
// the charge. Each square is met only after all smaller ones were empty, so
// only its outer ring needs reading.
int32_t TDIB::Distance(const TDIB& ATargetDIB) const {
  RequirePixels(*this);
  if (ATargetDIB.Width() != Width() || ATargetDIB.Height() != Height()) throw Exception(kSameSize);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const int32_t radius = ((w / 2) + (h / 2)) / 2;
  const int32_t notFound = CheckedMul(2, CheckedMul(radius, radius));
  const std::vector<uint8_t> own = GrayLevels(*this), other = GrayLevels(ATargetDIB);
  auto at = [&](int32_t u, int32_t v) { return other[size_t(v) * size_t(w) + size_t(u)]; };
  int32_t total = 0;
  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t g = own[size_t(y) * size_t(w) + size_t(x)];
      if (g == at(x, y)) continue;
      int32_t best = INT32_MAX;
      for (int32_t k = 1; k <= radius && best == INT32_MAX; ++k) {
        const int32_t u0 = std::max(x - k, 0), u1 = std::min(x + k, w - 1);
        const int32_t v0 = std::max(y - k, 0), v1 = std::min(y + k, h - 1);
        auto consider = [&](int32_t u, int32_t v) {
          if (at(u, v) == g) best = std::min(best, (x - u) * (x - u) + (y - v) * (y - v));
        };
        for (int32_t v = v0; v <= v1; ++v) {
          if (v == y - k || v == y + k) {
            for (int32_t u = u0; u <= u1; ++u) consider(u, v);
          } else {
            if (x - k >= 0) consider(x - k, v);
            if (x + k <= w - 1) consider(x + k, v);
          }
        }
      }
      total = CheckedAdd(total, best == INT32_MAX ? notFound : best);
    }
  return total;
}

double TDIB::Correlation(const TDIB& ATargetDIB) const {
  if (ATargetDIB.Width() != Width() || ATargetDIB.Height() != Height()) throw Exception(kCorrelationSize);
  RequirePixels(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  CheckedMul(w, h);
  std::vector<double> a, b;
  ReadNormalisedValues(*this, 0, 0, w, h, a);
  ReadNormalisedValues(ATargetDIB, 0, 0, w, h, b);
  return CorrelationOfValues(a, b, nullptr);
}

// A window reaching outside the other image would read memory of no pixel:
// it is refused like any rectangle outside an image.
double TDIB::CorrelationAt(const TDIB& ATargetDIB, int32_t XT, int32_t YT) const {
  RequirePixels(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  CheckedMul(w, h);
  RequireRectInImage(ATargetDIB, Rect(XT, YT, CheckedAdd(XT, w - 1), CheckedAdd(YT, h - 1)));
  std::vector<double> a, b;
  ReadNormalisedValues(*this, 0, 0, w, h, a);
  ReadNormalisedValues(ATargetDIB, XT, YT, w, h, b);
  return CorrelationOfValues(a, b, nullptr);
}

double TDIB::CorrelationWithMask(const TDIB& ATargetDIB, const TDIB& AMask) const {
  if (ATargetDIB.Width() != Width() || ATargetDIB.Height() != Height()) throw Exception(kCorrelationSize);
  if (AMask.Width() != Width() || AMask.Height() != Height()) throw Exception(kCorrelationMaskSize);
  if (AMask.PixelFormat() != pf1bit) throw Exception(kCorrelationMask1Bit);
  RequirePixels(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  CheckedMul(w, h);
  std::vector<double> a, b;
  ReadNormalisedValues(*this, 0, 0, w, h, a);
  ReadNormalisedValues(ATargetDIB, 0, 0, w, h, b);
  return CorrelationOfValues(a, b, &AMask);
}

// The result takes the receiver's palette, so its bits, which follow the
// receiver's polarity, show the same colours. The top and bottom rows keep
// the value 0 of the new image.
std::unique_ptr<TDIB> TDIB::Darkize() const {
  if (PixelFormat() != pf1bit) throw Exception(kNeeds1Bit);
  RequirePixels(*this);
  const int32_t h = int32_t(Height());
  auto result = std::make_unique<TDIB>();
  result->New(int32_t(Width()), h, pf1bit, XResolution(), YResolution());
  result->SetPaletteEntry(0, GetPaletteEntry(0));
  result->SetPaletteEntry(1, GetPaletteEntry(1));
  if (h < 2) throw EIntOverflow();
  const bool blackIsOne = GetBlackValue() == 1;
  const uint32_t n = UsedBytesPerLine();
  for (int32_t y = 1; y <= h - 2; ++y) {
    const uint8_t *up = ScanLine(y - 1), *mid = ScanLine(y), *down = ScanLine(y + 1);
    uint8_t* out = result->ScanLine(y);
    for (uint32_t j = 0; j < n; ++j)
      out[j] = blackIsOne ? uint8_t(up[j] | mid[j] | down[j]) : uint8_t(up[j] & mid[j] & down[j]);
  }
  return result;
}

}  // namespace newvcl32
