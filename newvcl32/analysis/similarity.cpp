// Gray similarity and centroid.
//
//   GraySimilarity   100 when an 8-bit image differs from a template by a constant,
//                    less the more unevenly the difference spreads
//   CalcCentroid     ink-weighted centroid of a 1-, 8- or 24-bit image
#include <algorithm>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

constexpr const char* kTemplateTooSmall = "The template is smaller than the image !";

}  // namespace

// The template is read at the image's coordinates, so it must be 8-bit and at
// least as wide and as high as the image; a larger one is compared by its
// top-left part.
double TDIB::GraySimilarity(const TDIB& Template) const {
  if (PixelFormat() != pf8bit || Template.PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  if (Template.Width() < Width() || Template.Height() < Height()) throw Exception(kTemplateTooSmall);
  const int64_t w = Width(), h = Height();
  const int64_t n = w * h;

  // The difference image, kept as one byte per pixel.
  std::vector<uint8_t> d(static_cast<size_t>(n));
  int64_t s = 0;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* a = ScanLine(int32_t(y));
    const uint8_t* b = Template.ScanLine(int32_t(y));
    uint8_t* out = d.data() + y * w;
    for (int64_t x = 0; x < w; ++x) {
      out[x] = uint8_t(std::clamp(int32_t(a[x]) - int32_t(b[x]) + 128, 0, 255));
      s += out[x];
    }
  }
  const int64_t m = IntDiv(s, n);
  int64_t v = 0;
  for (uint8_t di : d) v = CheckedAdd(v, (int64_t(di) - m) * (int64_t(di) - m));
  const int64_t q = std::max(CheckedMul(CheckedMul(m, m), n), CheckedMul(CheckedMul(128 - m, 128 - m), n));
  return double(100.0L - FDiv<Extended>(Extended(v), Extended(q)) * 100.0L);
}

TPoint TDIB::CalcCentroid() const {
  if (Width() == 0) throw EIntOverflow();
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  int64_t total = 0, sumX = 0, sumY = 0;
  auto add = [&](int32_t x, int32_t y, int32_t weight) {
    total += weight;
    sumX += CheckedMul(x, weight);
    sumY += CheckedMul(y, weight);
  };
  switch (PixelFormat()) {
    case pf1bit: {
      const uint32_t black = uint32_t(GetBlackValue());
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = ScanLine(y);
        for (int32_t x = 0; x < w; ++x)
          if (PixelRow<1>::Get(row, uint32_t(x)) == black) add(x, y, 1);
      }
      break;
    }
    case pf8bit:
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = ScanLine(y);
        for (int32_t x = 0; x < w; ++x) add(x, y, 256 - row[x]);
      }
      break;
    case pf24bit:
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* p = ScanLine(y);
        for (int32_t x = 0; x < w; ++x, p += 3) add(x, y, 256 - (p[0] + p[1] + p[2]) / 3);
      }
      break;
    default:
      break;
  }
  // No ink (or a format without weights): the middle of the image.
  if (total == 0) return Point(w / 2, h / 2);
  return Point(int32_t(sumX / total), int32_t(sumY / total));
}

}  // namespace newvcl32
