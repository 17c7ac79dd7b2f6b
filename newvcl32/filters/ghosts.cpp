// Ghost removal: cleaning a thresholded 1-bit image with the gray image it
// was made from.
//
//   TDIB::RemoveGhost        repaints 4-connected regions with weak edges
//   TDIB::RemoveGhostPixels  pixels take the value of their most similar
//                            gray neighbour
//   TDIB::RemoveGhost2       regions of similar gray that stand out from
//                            their ring are painted in one colour
//
// Notes
//  1. The region walks keep their pixels in one flat list of indices that is
//     at once the work queue, so a region of any size needs no recursion.
//  2. RemoveGhostPixels and RemoveGhost2 refuse a gray image of another size
//     than the 1-bit one, which would otherwise be read or written past its
//     rows.
//  3. RemoveGhostPixels stops as soon as a pass changes nothing, so a tiny
//     image whose pass limit rounds to no pixel cannot loop for ever.
//  4. RemoveGhost2 skips a region without outside neighbours (it covers the
//     whole image): there is nothing it could stand out from.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

constexpr const char* kMismatch = "Images size/depth mismatch!";

// The gray levels of an image, one byte per pixel, row by row: the bytes of
// an 8-bit image, the weighed gray of any other.
std::vector<uint8_t> GrayPlane(const TDIB& dib) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::vector<uint8_t> plane(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* out = plane.data() + size_t(y) * size_t(w);
    if (dib.PixelFormat() == pf8bit) {
      std::copy_n(dib.ScanLine(y), size_t(w), out);
    } else {
      for (int32_t x = 0; x < w; ++x) out[x] = dib.GetPixelGray(x, y, gcWeighed);
    }
  }
  return plane;
}

std::vector<uint8_t> BitPlane(const TDIB& dib) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::vector<uint8_t> plane(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = dib.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) plane[size_t(y) * size_t(w) + size_t(x)] = uint8_t(PixelRow<1>::Get(row, uint32_t(x)));
  }
  return plane;
}

void RequireSameSize(const TDIB& a, const TDIB& b) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) throw Exception(kSameSize);
}

// What RemoveGhost learns of one region.
struct TRegion {
  std::vector<int32_t> Pixels;  // indices y x width + x
  int64_t GraySum = 0;
  int64_t EdgeCount = 0;
  double EdgeSum = 0;
};

}  // namespace

void TDIB::RemoveGhost(const TDIB& Original, int32_t Threshold, bool BlackGhost, bool WhiteGhost, bool Whighted) {
  if (PixelFormat() != pf1bit || Original.PixelFormat() != pf8bit || Width() != Original.Width() ||
      Height() != Original.Height())
    throw Exception(kMismatch);
  const uint32_t black = uint32_t(GetBlackValue()) & 1u, white = uint32_t(GetWhiteValue()) & 1u;
  const int32_t grayThreshold = OtsuThreshold(Original.CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  const int32_t w = int32_t(Width()), h = int32_t(Height());

  std::vector<uint8_t> magnitude;
  {
    TDIB smooth, sobel;
    smooth.New(w, h, pf8bit, Original.XResolution(), Original.YResolution());
    Original.CalcMeanArea8Bit(smooth, 3, 3);
    sobel.New(w, h, pf8bit, Original.XResolution(), Original.YResolution());
    smooth.Sobel(&sobel, nullptr, nullptr);
    if (Threshold < 0) Threshold = OtsuThreshold(sobel.CalcHisto(0, 0, 0, 0, gcWeighed), 0);
    magnitude = GrayPlane(sobel);
  }
  if (!BlackGhost && !WhiteGhost) return;
  const std::vector<uint8_t> gray = GrayPlane(Original);
  std::vector<uint8_t> bits = BitPlane(*this);
  std::vector<uint8_t> covered(bits.size(), 0);
  TRegion region;

  // The 4-connected region of the seed's value among the pixels no earlier
  // region covered, measured on the image as it stands.
  const auto measure = [&](int32_t seed) {
    region.Pixels.assign(1, seed);
    region.GraySum = 0;
    region.EdgeCount = 0;
    region.EdgeSum = 0;
    const uint8_t value = bits[size_t(seed)];
    covered[size_t(seed)] = 1;
    for (size_t i = 0; i < region.Pixels.size(); ++i) {
      const int32_t p = region.Pixels[i], x = p % w, y = p / w;
      region.GraySum += gray[size_t(p)];
      if (IsEdge(x, y)) {
        ++region.EdgeCount;
        region.EdgeSum += magnitude[size_t(p)];
      }
      const auto visit = [&](bool inside, int32_t q) {
        if (inside && !covered[size_t(q)] && bits[size_t(q)] == value) {
          covered[size_t(q)] = 1;
          region.Pixels.push_back(q);
        }
      };
      visit(x > 0, p - 1);
      visit(x < w - 1, p + 1);
      visit(y > 0, p - w);
      visit(y < h - 1, p + w);
    }
  };
  const auto repaint = [&](uint32_t value) {
    for (int32_t p : region.Pixels) {
      bits[size_t(p)] = uint8_t(value);
      PixelRow<1>::Set(ScanLine(p / w), uint32_t(p % w), value);
    }
  };

  for (int32_t x = 0; x < w; ++x)
    for (int32_t y = 0; y < h; ++y) {
      const int32_t seed = y * w + x;
      if (covered[size_t(seed)]) continue;
      const uint32_t value = bits[size_t(seed)];
      if (value == black ? !BlackGhost : !WhiteGhost) continue;
      measure(seed);
      if (region.EdgeCount == 0 || region.EdgeSum / double(region.EdgeCount) >= double(Threshold)) continue;
      // The region's gray decides only in the pass over both colours; a
      // pass over one colour repaints in the other.
      if (Whighted && BlackGhost && WhiteGhost) {
        const bool dark = double(region.GraySum) / double(region.Pixels.size()) < double(grayThreshold);
        repaint(dark ? black : white);
      } else {
        repaint(value == black ? white : black);
      }
    }
}

int32_t TDIB::RemoveGhostPixels(const TDIB& Original, int32_t Threshold) {
  RequireSameSize(*this, Original);
  if (Threshold <= 0) Threshold = OtsuThreshold(Original.CalcDeltaHisto(ctStrong), 0);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const std::vector<uint8_t> gray = GrayPlane(Original);
  // Judged by the values as they were before the first pass.
  std::vector<uint32_t> reference(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) reference[size_t(y) * size_t(w) + size_t(x)] = uint32_t(GetPixelValue(x, y));
  std::vector<uint8_t> changed(reference.size(), 0);
  const double limit = double(w) * double(h) * 0.001;
  int32_t total = 0, last = 0;
  do {
    last = 0;
    for (int32_t x = 1; x <= w - 2; ++x)
      for (int32_t y = 1; y <= h - 2; ++y) {
        const size_t p = size_t(y) * size_t(w) + size_t(x);
        int32_t best = 256;
        size_t nearest = p;
        for (int32_t dx = -1; dx <= 1; ++dx)
          for (int32_t dy = -1; dy <= 1; ++dy) {
            if (dx == 0 && dy == 0) continue;
            const size_t q = size_t(y + dy) * size_t(w) + size_t(x + dx);
            const int32_t diff = std::abs(int32_t(gray[q]) - int32_t(gray[p]));
            if (diff < best) best = diff, nearest = q;
          }
        if (best < Threshold && !changed[p] && reference[nearest] != reference[p]) {
          SetPixelValue(x, y, int32_t(reference[nearest]));
          changed[p] = 1;
          ++last;
        }
      }
    total += last;
  } while (last > 0 && double(last) >= limit);
  return total;
}

void TDIB::RemoveGhost2(const TDIB& Original, int32_t Threshold) {
  RequireBitCount(*this, 1);
  RequireSameSize(*this, Original);
  const int32_t w = int32_t(Original.Width()), h = int32_t(Original.Height());
  if (Threshold < 0) {
    THistoValues histo{};
    Original.CalcDeltaHistoStrong(histo);
    int32_t low = 0, high = 0;
    FindHistoLimits(histo, int32_t(int64_t(Width()) * int64_t(Height()) / 5000), low, high);
    Threshold = std::min((high - low) / 8, OtsuThreshold(histo, 0));
  }
  const std::vector<uint8_t> gray = GrayPlane(Original);
  const uint32_t black = uint32_t(GetBlackValue()) & 1u, white = uint32_t(GetWhiteValue()) & 1u;
  constexpr size_t kMaxPoints = 2500;
  // The region each pixel joined (0: none yet), so that a region's own
  // points are told from the pixels around it.
  std::vector<int32_t> owner(size_t(w) * size_t(h), 0);
  std::vector<int32_t> points;
  points.reserve(kMaxPoints);
  int32_t id = 0;
  for (int32_t sx = 0; sx < w; ++sx)
    for (int32_t sy = 0; sy < h; ++sy) {
      const int32_t seed = sy * w + sx;
      if (owner[size_t(seed)]) continue;
      ++id;
      owner[size_t(seed)] = id;
      points.assign(1, seed);
      int64_t sum = gray[size_t(seed)];
      for (size_t i = 0; i < points.size(); ++i) {
        const int32_t p = points[i], x = p % w, y = p / w;
        const int32_t mean = int32_t(sum / int64_t(points.size())), value = gray[size_t(p)];
        for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, w - 1); ++nx)
          for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, h - 1); ++ny) {
            const int32_t q = ny * w + nx, g = gray[size_t(q)];
            if (owner[size_t(q)] || points.size() >= kMaxPoints) continue;
            if (std::abs(g - value) < Threshold && std::abs(g - mean) < Threshold) {
              owner[size_t(q)] = id;
              points.push_back(q);
              sum += g;
            }
          }
      }
      int64_t ringSum = 0, ringCount = 0;
      for (int32_t p : points) {
        const int32_t x = p % w, y = p / w;
        const auto ring = [&](bool inside, int32_t q) {
          if (inside && owner[size_t(q)] != id) ringSum += gray[size_t(q)], ++ringCount;
        };
        ring(x > 0, p - 1);
        ring(x < w - 1, p + 1);
        ring(y > 0, p - w);
        ring(y < h - 1, p + w);
      }
      if (ringCount == 0) continue;
      const double ringMean = double(ringSum) / double(ringCount);
      const int64_t regionMean = sum / int64_t(points.size());
      if (std::abs(ringMean - double(regionMean)) < double(Threshold)) continue;
      const uint32_t colour = double(regionMean) < ringMean ? black : white;
      for (int32_t p : points) PixelRow<1>::Set(ScanLine(p / w), uint32_t(p % w), colour);
    }
}

}  // namespace newvcl32
