// Edge-driven binarisation.
//
//   TDIB::ExpandEdge      a copy framed by a constant or mirrored border
//   TDIB::Activity        normalised gradient activity of each pixel
//   TDIB::EdgeThreshold   binarisation from the sign of a ring Laplacian where
//                         the activity is high, regions resolved from their
//                         surroundings elsewhere
//   edge_labels::ResolveLabelRegions   the region step of EdgeThreshold
//
// Notes
//  1. A mirrored border deeper than the image folds back and forth over it
//     (see Fold), so no depth reads outside the image; where the depth fits,
//     this is the plain mirror.
//  2. Activity maps each sum through a table built once: the division in
//     extended precision by the double-precision scale gives the same level
//     for equal sums, and no sum exceeds 9 x 2 x 255 = 4590.
//  3. Regions are walked with an explicit stack and a per-pixel mark of the
//     last region that met the pixel, so no region size strains the call stack
//     and nothing is cleared between regions.
#include <algorithm>
#include <limits>
#include <vector>

#include "DIBUnit.h"
#include "analysis/edge_labels.h"

namespace newvcl32 {

namespace {

// The image index that border position i (outside 0..n-1) mirrors. With the
// edge repeated, -1 takes 0 and the pattern has period 2n; without, -1 takes 1
// and the period is 2n - 2 (a single pixel mirrors to itself).
int64_t Fold(int64_t i, int64_t n, bool repeatEdge) {
  if (i >= 0 && i < n) return i;
  if (repeatEdge) {
    const int64_t p = 2 * n, m = ((i % p) + p) % p;
    return m < n ? m : p - 1 - m;
  }
  if (n == 1) return 0;
  const int64_t p = 2 * (n - 1), m = ((i % p) + p) % p;
  return m < n ? m : p - m;
}

}  // namespace

// ExpandEdge
//   A new pf8bit image (resolution 0), expand_depth pixels larger on every
//   side, holding the low byte of this image's pixel values. The border:
//   zero_expand = 1 level 0, zero_expand < 0 level -zero_expand (low byte),
//   otherwise mirrored, the edge pixel repeated when even_expand <> 0.
//   Rows above and below are mirrored first, then every row's sides from the
//   row itself, so the corners mirror in both directions. Raises
//   EIntOverflow without rows or columns and ERangeError for a negative depth.
std::unique_ptr<TDIB> TDIB::ExpandEdge(int32_t zero_expand, int32_t even_expand, int32_t expand_depth) const {
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  if (expand_depth < 0) throw ERangeError();
  const int32_t w = int32_t(Width()), h = int32_t(Height()), d = expand_depth;
  const int32_t ow = CheckedAdd(w, CheckedMul(d, int32_t(2))), oh = CheckedAdd(h, CheckedMul(d, int32_t(2)));
  auto out = std::make_unique<TDIB>();
  out->New(ow, oh, pf8bit, 0, 0);

  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* from = ScanLine(y);
      uint8_t* to = out->ScanLine(y + d) + d;
      for (int32_t x = 0; x < w; ++x) to[x] = uint8_t(px.Get(from, uint32_t(x)));
    }
  });
  if (d == 0) return out;

  if (zero_expand == 1 || zero_expand < 0) {
    const uint8_t level = zero_expand == 1 ? 0 : uint8_t(0u - uint32_t(zero_expand));
    for (int32_t y = 0; y < oh; ++y) {
      uint8_t* row = out->ScanLine(y);
      if (y < d || y >= d + h) {
        std::fill_n(row, ow, level);
      } else {
        std::fill_n(row, d, level);
        std::fill_n(row + d + w, d, level);
      }
    }
    return out;
  }

  const bool repeatEdge = even_expand != 0;
  for (int32_t y = 0; y < oh; ++y) {
    if (y >= d && y < d + h) continue;
    const int32_t from = int32_t(Fold(int64_t(y) - d, h, repeatEdge)) + d;
    std::copy_n(out->ScanLine(from) + d, w, out->ScanLine(y) + d);
  }
  for (int32_t y = 0; y < oh; ++y) {
    uint8_t* row = out->ScanLine(y);
    for (int32_t x = 0; x < d; ++x) {
      row[x] = row[d + Fold(int64_t(x) - d, w, repeatEdge)];
      row[d + w + x] = row[d + Fold(int64_t(w) + x, w, repeatEdge)];
    }
  }
  return out;
}

// Activity
//   For every pixel, the sum over its 3 x 3 neighbourhood of the horizontal
//   and vertical central differences (absolute), read from a copy mirrored by
//   two pixels without repeating the edge; each sum a becomes
//   Trunc(a / q) with q = M / 255 held in double precision, M the largest sum.
//   A new pf8bit image (resolution 0) the caller owns. A flat image (M = 0)
//   divides 0 by 0 and raises EInvalidOp.
std::unique_ptr<TDIB> TDIB::Activity() const {
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  const std::unique_ptr<TDIB> e = ExpandEdge(0, 0, 2);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const size_t sw = size_t(w);

  // gradient(u, v) for the expanded columns u = 1 .. w + 2, folded into the
  // three-wide horizontal sums of the rows v = 1 .. h + 2, kept three at a time.
  std::vector<uint16_t> sums(sw * size_t(h));
  std::vector<uint16_t> grad(sw + 2), ring[3] = {std::vector<uint16_t>(sw), std::vector<uint16_t>(sw),
                                                 std::vector<uint16_t>(sw)};
  const auto horizontalSums = [&](int32_t v, std::vector<uint16_t>& outRow) {
    const uint8_t* up = e->ScanLine(v - 1);
    const uint8_t* mid = e->ScanLine(v);
    const uint8_t* down = e->ScanLine(v + 1);
    for (size_t u = 1; u <= sw + 2; ++u) {
      const int32_t dx = int32_t(mid[u - 1]) - int32_t(mid[u + 1]);
      const int32_t dy = int32_t(up[u]) - int32_t(down[u]);
      grad[u - 1] = uint16_t((dx < 0 ? -dx : dx) + (dy < 0 ? -dy : dy));
    }
    for (size_t x = 0; x < sw; ++x) outRow[x] = uint16_t(grad[x] + grad[x + 1] + grad[x + 2]);
  };
  horizontalSums(1, ring[0]);
  horizontalSums(2, ring[1]);
  uint32_t maxSum = 0;
  for (int32_t y = 0; y < h; ++y) {
    horizontalSums(y + 3, ring[(y + 2) % 3]);
    uint16_t* out = sums.data() + sw * size_t(y);
    const uint16_t* a = ring[0].data();
    const uint16_t* b = ring[1].data();
    const uint16_t* c = ring[2].data();
    for (size_t x = 0; x < sw; ++x) {
      out[x] = uint16_t(a[x] + b[x] + c[x]);
      maxSum = std::max<uint32_t>(maxSum, out[x]);
    }
  }
  if (maxSum == 0) throw EInvalidOp();  // every pixel would divide 0 by 0

  const double q = double(Extended(maxSum) / 255);
  std::vector<uint8_t> level(size_t(maxSum) + 1);
  for (uint32_t a = 0; a <= maxSum; ++a) level[a] = uint8_t(Trunc(Extended(a) / Extended(q)));

  auto result = std::make_unique<TDIB>();
  result->New(w, h, pf8bit, 0, 0);
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* in = sums.data() + sw * size_t(y);
    uint8_t* row = result->ScanLine(y);
    for (size_t x = 0; x < sw; ++x) row[x] = level[in[x]];
  }
  return result;
}

// ---- Region resolution --------------------------------------------------------

namespace edge_labels {

void ResolveLabelRegions(TEdgeLabelPlane& Plane, uint8_t RegionValue, uint8_t NewValue) {
  if (RegionValue != kUndecided && RegionValue != kDark && RegionValue != kLight)
    throw Exception("Wrong pixel_value");
  const int32_t w = Plane.Width, h = Plane.Height;
  if (w <= 0 || h <= 0) return;
  // The walk runs on a copy framed by one pixel of a value no label can take,
  // so neighbours need no bounds checks.
  constexpr uint16_t kOutside = 256;
  const size_t stride = size_t(w) + 2, total = stride * (size_t(h) + 2);
  if (total >= std::numeric_limits<uint32_t>::max()) throw EIntOverflow();  // 32-bit indices and marks
  std::vector<uint16_t> work(total, kOutside);
  for (int32_t y = 0; y < h; ++y) std::copy_n(&Plane.At(0, y), w, work.data() + stride * size_t(y + 1) + 1);

  const int64_t s = int64_t(stride);
  const int64_t offsets[8] = {-s - 1, -s, -s + 1, -1, 1, s - 1, s, s + 1};
  constexpr bool kFourNeighbour[8] = {false, true, false, true, true, false, true, false};

  // marks[p]: the region p belongs to (pixels of RegionValue) or the last
  // region that counted it (any other pixel); 0 = none yet.
  std::vector<uint32_t> marks(total, 0);
  std::vector<uint32_t> stack, region;
  uint32_t id = 0;
  for (size_t y = 1; y <= size_t(h); ++y) {
    for (size_t seed = y * stride + 1, last = seed + size_t(w); seed < last; ++seed) {
      if (work[seed] != RegionValue || marks[seed] != 0) continue;
      marks[seed] = ++id;
      stack.assign(1, uint32_t(seed));
      region.clear();
      int64_t dark = 0, undecided = 0, light = 0;
      while (!stack.empty()) {
        const uint32_t p = stack.back();
        stack.pop_back();
        region.push_back(p);
        for (int k = 0; k < 8; ++k) {
          const uint32_t q = uint32_t(int64_t(p) + offsets[k]);
          const uint16_t label = work[q];
          if (label == kOutside) continue;
          if (label == RegionValue) {
            // The region's own pixels weigh nothing in its ratio; 4-neighbours join it.
            if (kFourNeighbour[k] && marks[q] == 0) {
              marks[q] = id;
              stack.push_back(q);
            }
            continue;
          }
          if (marks[q] == id) continue;
          marks[q] = id;
          switch (label) {
            case kDark:
            case kConfirmed: ++dark; break;
            case kUndecided: ++undecided; break;
            case kLight: ++light; break;
            default: throw Exception("chk_pix Error!");
          }
        }
      }
      int64_t num = 0, den = 0;
      switch (RegionValue) {
        case kUndecided: num = dark, den = light + dark; break;
        case kDark: num = light, den = light + undecided; break;
        default: num = dark, den = dark + undecided; break;
      }
      if (den > 0 && 2 * num > den)
        for (uint32_t p : region) work[p] = NewValue;
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    const uint16_t* from = work.data() + stride * size_t(y + 1) + 1;
    std::transform(from, from + w, &Plane.At(0, y), [](uint16_t v) { return uint8_t(v); });
  }
}

}  // namespace edge_labels

// ---- EdgeThreshold ----------------------------------------------------------------

// EdgeThreshold
//   Binarises in place: pixels of dark regions confirmed by light
//   surroundings become LoVal, all others HiVal; with Convert1Bit the result
//   then goes through Threshold(128, True, LoVal, HiVal).
//   AreaW, AreaH: the ring's full sizes, made odd and at least 3.
//   MinActivity: activity below it leaves a pixel undecided; a negative value
//   asks for the minimum-error threshold of the activity image.
//   SpotSizeLimit: dark 8-connected spots of at most this many pixels are
//   reset to undecided (0 and 1 skip the step).
// Notes
//   1. Raises EIntOverflow without rows or columns, and EInvalidOp on a flat
//      image (its activity has nothing to scale by).
//   2. A region whose surroundings give its ratio nothing to weigh keeps its
//      label: an image whose labels are all undecided binarises to HiVal.
void TDIB::EdgeThreshold(int32_t AreaW, int32_t AreaH, int32_t MinActivity, int32_t SpotSizeLimit, bool Convert1Bit,
                         uint8_t LoVal, uint8_t HiVal) {
  using namespace edge_labels;
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  if (PixelFormat() != pf8bit) {
    SetPixelFormat(pf8bit);
    ConvertToGrayScale();
  }
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (AreaW % 2 == 0) ++AreaW;  // an even value is below INT32_MAX
  if (AreaH % 2 == 0) ++AreaH;
  const int64_t cx = std::max(AreaW, 3) / 2, cy = std::max(AreaH, 3) / 2;

  TDIB smooth;
  smooth.New(w, h, pf8bit, 0, 0);
  CalcMeanArea8Bit(smooth, 3, 3);
  const std::unique_ptr<TDIB> activity = smooth.Activity();
  if (MinActivity < 0) MinActivity = MinimumErrorThreshold(activity->CalcHisto(0, 0, 0, 0, gcWeighed));

  // Labels from the sign of the ring Laplacian where the activity is high.
  TEdgeLabelPlane plane{w, h, std::vector<uint8_t>(size_t(w) * size_t(h))};
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* above = smooth.ScanLine(int32_t(std::max<int64_t>(y - cy, 0)));
    const uint8_t* mid = smooth.ScanLine(y);
    const uint8_t* below = smooth.ScanLine(int32_t(std::min<int64_t>(y + cy, h - 1)));
    const uint8_t* act = activity->ScanLine(y);
    uint8_t* out = &plane.At(0, y);
    for (int32_t x = 0; x < w; ++x) {
      if (int32_t(act[x]) < MinActivity) {
        out[x] = kUndecided;
        continue;
      }
      const size_t l = size_t(std::max<int64_t>(x - cx, 0)), r = size_t(std::min<int64_t>(x + cx, w - 1));
      const int32_t ring = mid[l] + mid[r] + above[x] + below[x] + above[l] + above[r] + below[l] + below[r];
      const int32_t laplacian = ring - 8 * int32_t(mid[x]);
      out[x] = laplacian > 0 ? kDark : laplacian < 0 ? kLight : kUndecided;
    }
  }

  // Small dark spots: the dark pixels inside the boxes of the small dark
  // components go back to undecided.
  if (SpotSizeLimit > 1) {
    TDIB dark;
    dark.New(w, h, pf8bit, 0, 0);
    for (int32_t y = 0; y < h; ++y) std::copy_n(&plane.At(0, y), w, dark.ScanLine(y));
    dark.Threshold(1, true, 0, 255);
    const std::unique_ptr<TDIB> cleaned = dark.Duplicate();
    cleaned->RemoveLightElements(SpotSizeLimit, true, nullptr);
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* a = dark.ScanLine(y);
      const uint8_t* b = cleaned->ScanLine(y);
      uint8_t* out = &plane.At(0, y);
      for (int32_t x = 0; x < w; ++x)
        if (PixelRow<1>::Get(a, uint32_t(x)) != PixelRow<1>::Get(b, uint32_t(x))) out[x] = kUndecided;
    }
  }

  ResolveLabelRegions(plane, kUndecided, kDark);
  ResolveLabelRegions(plane, kDark, kConfirmed);

  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* in = &plane.At(0, y);
    uint8_t* row = ScanLine(y);
    for (int32_t x = 0; x < w; ++x) row[x] = in[x] == kConfirmed ? LoVal : HiVal;
  }
  if (Convert1Bit) Threshold(128, true, LoVal, HiVal);
}

}  // namespace newvcl32
