// Local binarisation by window mean and range.
//
//   TDIB::FixOutOfFocus                 pushes each level away from its most different neighbour
//   TDIB::DynamicThresholdAverage       far from the window mean: local decision; else a global level
//   TDIB::DynamicThresholdAverageNew    undecided pixels: level interpolated from the nearest decided ones
//   TDIB::AdaptiveThreshold             dark against all eight neighbours' means by a contrast limit
//   TDIB::AdaptiveThresholdAuto         the same with a limit from the local extremes; always 1-bit
//   TDIB::DynamicThresholdMinMax, DynamicThresholdMinMaxNew
//                                       enough local range: the window midpoint; else a global level
//
// Notes
//  1. Means are the box means of CalcMeanArea8Bit, extremes the whole-window
//     ones of CalcMinAreaFast8Bit and CalcMaxAreaFast8Bit; every operation
//     then makes one pass over the rows with its statistics images alongside.
//  2. DynamicThresholdAverage and AdaptiveThreshold end with the global level
//     over the whole image, the locally decided pixels included: those keep
//     their meaning only while LoVal <= T < HiVal (with LoVal 255, HiVal 0
//     and T below 255 each one turns into the opposite level). Both do it in
//     the same pass as the local decision.
//  3. The windows of AdaptiveThresholdAuto grow on flat areas. Beyond
//     2 x Width - 3 columns (2 x Height - 3 rows) every mean and extreme
//     window already spans the image, so the sizes stop growing there, and
//     the area images are rebuilt only when the sizes or the image changed
//     since they were last built. Both leave every result as it was.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"
#include "analysis/LocalThresholdSupport.h"

namespace newvcl32 {

using namespace local_threshold;

namespace {

// Round(s / 4) with halves to the even neighbour, s >= 0.
inline int32_t RoundQuarter(int32_t s) {
  const int32_t q = s >> 2, r = s & 3;
  return r > 2 || (r == 2 && (q & 1)) ? q + 1 : q;
}

// The contrast limit of the mean-based operations: 255 - Contrast, or from
// the delta histogram (-2: Otsu, other negative: knee); at most 255.
int32_t MeanContrastLimit(const TDIB& dib, int32_t Contrast) {
  int32_t L;
  if (Contrast >= 0) L = 255 - Contrast;
  else if (Contrast == -2) L = OtsuThreshold(StrongDeltaHisto(dib), 0);
  else L = KneeThreshold(StrongDeltaHisto(dib));
  return std::min(L, 255);
}

std::unique_ptr<TDIB> MeanImage(const TDIB& dib, int32_t W, int32_t H) {
  auto means = NewGray8Like(dib);
  dib.CalcMeanArea8Bit(*means, W, H);
  return means;
}

// The smallest of the eight neighbours' means of inner column x.
inline int32_t NeighbourMeanMin(const uint8_t* up, const uint8_t* mid, const uint8_t* down, int32_t x) {
  return std::min({up[x - 1], up[x], up[x + 1], mid[x - 1], mid[x + 1], down[x - 1], down[x], down[x + 1]});
}

// The global pass of one row: a level above T becomes HiVal, any other LoVal.
inline void ThresholdRow(uint8_t* row, int32_t w, int32_t T, uint8_t LoVal, uint8_t HiVal) {
  for (int32_t x = 0; x < w; ++x) row[x] = row[x] > T ? HiVal : LoVal;
}

}  // namespace

// ---- Local contrast -----------------------------------------------------------

// Each level moves away from the neighbour that differs most from it; the
// neighbours are visited column by column and the first of equal difference
// wins. All reads see the levels from before the call.
void TDIB::FixOutOfFocus(int32_t HSize, int32_t VSize) {
  if (PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  RequireRowsAndColumns(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const int64_t hh = HSize / 2, vh = VSize / 2;
  std::vector<uint8_t> src(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::copy_n(ScanLine(y), w, src.data() + size_t(y) * w);
  for (int32_t y = 0; y < h; ++y) {
    const int32_t y0 = int32_t(std::max<int64_t>(y - vh, 0)), y1 = int32_t(std::min<int64_t>(y + vh, h - 1));
    uint8_t* out = ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t x0 = int32_t(std::max<int64_t>(x - hh, 0)), x1 = int32_t(std::min<int64_t>(x + hh, w - 1));
      const int32_t p = src[size_t(y) * w + x];
      int32_t c = 0;
      for (int32_t cx = x0; cx <= x1; ++cx)
        for (int32_t cy = y0; cy <= y1; ++cy) {
          const int32_t d = src[size_t(cy) * w + cx] - p;
          if (std::abs(d) > std::abs(c)) c = d;
        }
      out[x] = uint8_t(std::clamp(p - c, 0, 255));
    }
  }
}

// ---- Window mean --------------------------------------------------------------

void TDIB::DynamicThresholdAverage(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                   bool Convert1Bit, uint8_t LoVal, uint8_t HiVal, bool NewOption) {
  if (PixelFormat() == pf1bit) return;
  MakeGray8(*this);
  RequireRowsAndColumns(*this);
  const int32_t T = GlobalLevel(*this, Brightness);
  const int32_t L = MeanContrastLimit(*this, Contrast);
  const std::unique_ptr<TDIB> means = MeanImage(*this, AreaW, AreaH);
  if (NewOption) FixOutOfFocus(3, 3);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(y);
    const uint8_t* mean = means->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t p = row[x], m = mean[x];
      const int32_t v = std::abs(m - p) > L ? (p < m ? LoVal : HiVal) : p;
      row[x] = v > T ? HiVal : LoVal;  // note 2
    }
  }
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

// Pixels the window mean leaves open take the rounded mean of four levels:
// in each direction the mean at the nearest decided pixel, or the global
// level where the scan meets the edge first. The nearest decided pixels are
// carried along sweeps (down and up each column, both ways along each row)
// instead of being searched for.
void TDIB::DynamicThresholdAverageNew(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                      bool Convert1Bit, uint8_t LoVal, uint8_t HiVal, bool NewOption) {
  MakeGray8(*this);
  RequireRowsAndColumns(*this);
  const int32_t fallback = GlobalLevel(*this, Brightness);
  const int32_t L = MeanContrastLimit(*this, Contrast);
  const std::unique_ptr<TDIB> means = MeanImage(*this, AreaW, AreaH);
  if (NewOption) FixOutOfFocus(3, 3);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const size_t n = size_t(w) * size_t(h);

  std::vector<uint8_t> decided(n, 0);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(y);
    const uint8_t* mean = means->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t p = row[x], m = mean[x];
      if (std::abs(m - p) > L) {
        row[x] = p < m ? LoVal : HiVal;
        decided[size_t(y) * w + x] = 1;
      }
    }
  }

  // below[y * w + x]: the level the downward scan from (x, y) finds.
  std::vector<uint8_t> below(n);
  std::vector<uint8_t> carry(size_t(w), static_cast<uint8_t>(fallback));
  for (int32_t y = h - 1; y >= 0; --y) {
    const uint8_t* mean = means->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      below[size_t(y) * w + x] = carry[size_t(x)];
      if (decided[size_t(y) * w + x]) carry[size_t(x)] = mean[x];
    }
  }
  std::fill(carry.begin(), carry.end(), uint8_t(fallback));  // now: the upward scans
  std::vector<uint8_t> right(static_cast<size_t>(w));
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(y);
    const uint8_t* mean = means->ScanLine(y);
    const uint8_t* mark = decided.data() + size_t(y) * w;
    uint8_t r = uint8_t(fallback);
    for (int32_t x = w - 1; x >= 0; --x) {
      right[size_t(x)] = r;
      if (mark[x]) r = mean[x];
    }
    uint8_t left = uint8_t(fallback);
    for (int32_t x = 0; x < w; ++x) {
      if (mark[x]) {
        left = mean[x];
        carry[size_t(x)] = mean[x];
        continue;
      }
      const int32_t t = RoundQuarter(left + right[size_t(x)] + carry[size_t(x)] + below[size_t(y) * w + x]);
      row[x] = row[x] > t ? HiVal : LoVal;
    }
  }
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

// ---- Neighbour means ------------------------------------------------------------

// An inner pixel is dark when every one of its eight neighbours' window means
// lies more than C above it; then the global level passes over every pixel
// (note 2), so the outermost rows and columns are decided by it alone.
void TDIB::AdaptiveThreshold(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                             uint8_t LoVal, uint8_t HiVal) {
  MakeGray8(*this);
  if (Width() < 2 || Height() < 2) throw EIntOverflow();
  const int32_t T = std::min(Brightness < 0 ? AutoLevel(*this) : Brightness, 255);
  const int32_t C = std::min(Contrast < 0 ? OtsuThreshold(StrongDeltaHisto(*this), 0) : Contrast, 255);
  const std::unique_ptr<TDIB> means = MeanImage(*this, AreaW, AreaH);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  // The local test reads only the means, so each row can be decided and passed
  // over by the global level at once.
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(y);
    if (y > 0 && y < h - 1) {
      const uint8_t* up = means->ScanLine(y - 1);
      const uint8_t* mid = means->ScanLine(y);
      const uint8_t* down = means->ScanLine(y + 1);
      for (int32_t x = 1; x <= w - 2; ++x) row[x] = NeighbourMeanMin(up, mid, down, x) - row[x] > C ? LoVal : HiVal;
    }
    ThresholdRow(row, w, T, LoVal, HiVal);
  }
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

// The limit of each pixel comes from its window mean m, minimum n and maximum
// x: a third of a blend leaning towards n when the window reaches further
// above m than below it, towards m otherwise. Where m lies exactly between n
// and x the window is too flat to tell: it grows by two both ways for the
// rest of the call, the area images are rebuilt from the image as it now
// stands, and the limit is a third of the new mean. Pixels are visited
// column by column, as the rebuilds make the order matter.
void TDIB::AdaptiveThresholdAuto(int32_t AreaW, int32_t AreaH, uint8_t /*Threshold*/, uint8_t LoVal, uint8_t HiVal) {
  MakeGray8(*this);
  if (Width() < 2 || Height() < 2) throw EIntOverflow();
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const int64_t capW = 2 * int64_t(w) - 3, capH = 2 * int64_t(h) - 3;  // see note 3
  int64_t aw = AreaW, ah = AreaH;
  const std::unique_ptr<TDIB> means = NewGray8Like(*this), mins = NewGray8Like(*this), maxs = NewGray8Like(*this);
  auto rebuild = [&] {
    const int32_t sw = int32_t(aw), sh = int32_t(ah);
    CalcMeanArea8Bit(*means, sw, sh);
    CalcMinAreaFast8Bit(*mins, sw, sh);
    CalcMaxAreaFast8Bit(*maxs, sw, sh);
  };
  rebuild();
  bool imageChanged = false;

  const Extended third = double(1.0 / 3.0), twoThirds = double(2.0 / 3.0);
  for (int32_t x = 1; x <= w - 2; ++x) {
    for (int32_t y = 1; y <= h - 2; ++y) {
      const int32_t m = means->ScanLine(y)[x], n = mins->ScanLine(y)[x], mx = maxs->ScanLine(y)[x];
      const int32_t e = std::abs(m - n), g = std::abs(m - mx);
      int32_t limit;
      if (e < g) {
        limit = int32_t(Round((twoThirds * n + third * m) * third));
      } else if (e > g) {
        limit = int32_t(Round((third * n + twoThirds * m) * third));
      } else {
        bool grown = false;
        if (aw < capW) aw += 2, grown = true;
        if (ah < capH) ah += 2, grown = true;
        if (grown || imageChanged) {
          rebuild();
          imageChanged = false;
        }
        limit = int32_t(Round(Extended(means->ScanLine(y)[x]) * third));
      }
      uint8_t* pixel = ScanLine(y) + x;
      const int32_t least = NeighbourMeanMin(means->ScanLine(y - 1), means->ScanLine(y), means->ScanLine(y + 1), x);
      const uint8_t v = least - *pixel > limit ? LoVal : HiVal;
      if (v != *pixel) {
        *pixel = v;
        imageChanged = true;
      }
    }
  }
  SetPixelFormat(pf1bit);
}

// ---- Window range ---------------------------------------------------------------

// Windows are whole (shifted inward at the edges) and must fit the image.
// With enough range (r >= L) a pixel is light at or above the window's
// midpoint; with less, at or above the global level. Unlike Threshold, both
// comparisons take a level equal to the limit as light.
void TDIB::DynamicThresholdMinMax(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                  bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  MakeGray8(*this);
  RequireRowsAndColumns(*this);
  const int32_t T = GlobalLevel(*this, Brightness);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (AreaW <= 0 || AreaH <= 0 || AreaW > w || AreaH > h) throw Exception(kBadArea);
  const std::unique_ptr<TDIB> mins = NewGray8Like(*this), maxs = NewGray8Like(*this);
  CalcMinAreaFast8Bit(*mins, AreaW, AreaH);
  CalcMaxAreaFast8Bit(*maxs, AreaW, AreaH);

  Contrast = std::min(Contrast, 255);
  int32_t L;
  if (Contrast >= 0) {
    L = 255 - Contrast;
  } else if (Contrast == -2) {
    L = OtsuThreshold(StrongDeltaHisto(*this), 0);
  } else {
    THistoValues ranges{};
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* lo = mins->ScanLine(y);
      const uint8_t* hi = maxs->ScanLine(y);
      for (int32_t x = 0; x < w; ++x) ++ranges[size_t(hi[x] - lo[x])];
    }
    L = KneeThreshold(ranges);
  }

  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(y);
    const uint8_t* lo = mins->ScanLine(y);
    const uint8_t* hi = maxs->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t limit = hi[x] - lo[x] < L ? T : (hi[x] + lo[x]) >> 1;
      row[x] = row[x] >= limit ? HiVal : LoVal;
    }
  }
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

void TDIB::DynamicThresholdMinMaxNew(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                     bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  DynamicThresholdMinMax(AreaW, AreaH, Contrast, Brightness, Convert1Bit, LoVal, HiVal);
}

}  // namespace newvcl32
