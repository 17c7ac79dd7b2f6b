// Local binarisations that track, gate or iterate their threshold.
//
//   TDIB::BackTrackThresholdAverage   window mean blended with a fixed mid level
//   TDIB::BackTrackThresholdMinMax    window midpoint blended with a fixed mid level
//   TDIB::BackAndForeTrackThreshold   two-class levels tracked along rows and
//                                     columns both ways, interpolated per pixel
//   TDIB::ATPMinMax, ATPAverage, ATPTracked
//                                     local decisions only where the gradient
//                                     activity is high, a global level elsewhere
//   TDIB::ThresholdFBC                two-means level iterated in every window
//
// Notes
//  1. Every operation works in place on 8-bit gray: another format is made
//     pf8bit and gray first. An image without rows or columns raises
//     EIntOverflow before anything changes.
//  2. The automatic level is Otsu's (margin 0) of the gcWeighed histogram of
//     the whole image.
//  3. The window statistics are all taken before a pixel is written, and a
//     pixel's new level depends on its own old level only, so these forms
//     keep no copy of the image; ThresholdFBC, whose search reads the window
//     itself, reads from a copy.
//  4. The activity-gated forms with an automatic (negative, not -2) contrast
//     binarise their activity image with the library's dynamic thresholds
//     (window range, window mean) or the tracked mean, at automatic levels.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

void RequirePixels(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

void MakeGray8(TDIB& dib) {
  if (dib.PixelFormat() != pf8bit) {
    dib.SetPixelFormat(pf8bit);
    dib.ConvertToGrayScale();
  }
}

int32_t AutoLevel(const TDIB& dib) { return OtsuThreshold(dib.CalcHisto(0, 0, 0, 0, gcWeighed), 0); }

// Applies f(pixel row, statistic row, x) to every pixel of dib.
template <class F>
void ForEachPixel(TDIB& dib, const TDIB& stat, F f) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = dib.ScanLine(y);
    const uint8_t* s = stat.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) f(row, s, x);
  }
}

// ---- Blended thresholds -------------------------------------------------------

// The window statistic m of a pixel is blended with the mid level of
// MinThreshold..MaxThreshold; a level above the blend is light.
void BlendedThreshold(TDIB& dib, bool UseMinMax, int32_t AreaW, int32_t AreaH, int32_t MinThreshold,
                      int32_t MaxThreshold, double Contribute, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  RequirePixels(dib);
  MakeGray8(dib);
  if (MinThreshold == -1 || MaxThreshold == -1) {
    const int32_t A = AutoLevel(dib);
    const int32_t d = std::min(255 - A, A);
    if (MinThreshold == -1) MinThreshold = std::max(A - d, 0);
    if (MaxThreshold == -1) MaxThreshold = std::min(A + d, 255);
  }
  const int64_t t0 = Round(Extended(CheckedAdd(MinThreshold, MaxThreshold)) / 2);
  const double c = std::isnan(Contribute) ? 0.0 : std::clamp(Contribute, 0.0, 1.0);
  // The blended level depends on the window statistic only: one per byte.
  std::array<int64_t, 256> level;
  for (int32_t m = 0; m < 256; ++m) level[size_t(m)] = Round(Extended(m) * c + (1 - Extended(c)) * Extended(t0));

  const std::unique_ptr<TDIB> stat = UseMinMax ? dib.GetMinMaxArea(AreaW, AreaH) : dib.GetMedArea(AreaW, AreaH);
  ForEachPixel(dib, *stat, [&](uint8_t* row, const uint8_t* m, int32_t x) {
    row[x] = row[x] > level[m[x]] ? HiVal : LoVal;
  });
  dib.Threshold(uint8_t((LoVal + HiVal) >> 1), Convert1Bit, LoVal, HiVal);
}

// ---- Tracked levels -----------------------------------------------------------

// One tracking pass over Lines (each Length bytes): step i adds every value of
// lines i - Half .. i + Half to the bright (v > T) or dark class of the level
// T of the step before, the classes never emptied; T, starting at 128, then
// becomes the rounded mean of the two class means once both hold values.
// The band's values are kept as a histogram, so each step costs the lines
// entering and leaving the band plus one pass over the 256 levels.
std::vector<uint8_t> TrackLevels(const std::vector<const uint8_t*>& Lines, int32_t Length, int32_t Half,
                                 bool Forward) {
  const int32_t n = int32_t(Lines.size());
  std::vector<uint8_t> out(Lines.size());
  std::array<int64_t, 256> band{};
  int64_t lo = 0, hi = -1;  // lines now in the band
  auto addLine = [&](int64_t i, int64_t d) {
    const uint8_t* p = Lines[size_t(i)];
    for (int32_t k = 0; k < Length; ++k) band[p[k]] += d;
  };
  int64_t brightSum = 0, brightCount = 0, darkSum = 0, darkCount = 0;
  int32_t T = 128;
  for (int32_t s = 0; s < n; ++s) {
    const int32_t i = Forward ? s : n - 1 - s;
    const int64_t nlo = std::max<int64_t>(int64_t(i) - Half, 0), nhi = std::min<int64_t>(int64_t(i) + Half, n - 1);
    if (nlo > nhi) {  // a negative half: no band at all
      out[size_t(i)] = uint8_t(T);
      continue;
    }
    if (hi < lo || nhi < lo || nlo > hi) {  // no overlap: rebuild
      band.fill(0);
      for (int64_t k = nlo; k <= nhi; ++k) addLine(k, 1);
    } else {
      for (int64_t k = lo; k < nlo; ++k) addLine(k, -1);
      for (int64_t k = nhi + 1; k <= hi; ++k) addLine(k, -1);
      for (int64_t k = nlo; k < lo; ++k) addLine(k, 1);
      for (int64_t k = hi + 1; k <= nhi; ++k) addLine(k, 1);
    }
    lo = nlo;
    hi = nhi;
    for (int32_t v = 0; v < 256; ++v) {
      const int64_t c = band[size_t(v)];
      if (c == 0) continue;
      if (v > T) {
        brightSum = CheckedAdd(brightSum, c * v);
        brightCount = CheckedAdd(brightCount, c);
      } else {
        darkSum = CheckedAdd(darkSum, c * v);
        darkCount = CheckedAdd(darkCount, c);
      }
    }
    if (brightCount > 0 && darkCount > 0)
      T = int32_t(Round((Extended(brightSum) / Extended(brightCount) + Extended(darkSum) / Extended(darkCount)) / 2));
    out[size_t(i)] = uint8_t(T);
  }
  return out;
}

// ---- Activity images ----------------------------------------------------------

enum class TActivityRule { MinMax, Average, Tracked };

int32_t ActivityGated(TDIB& dib, TActivityRule Rule, int32_t AreaW, int32_t AreaH, int32_t Contrast,
                      int32_t Brightness, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  RequirePixels(dib);
  MakeGray8(dib);
  Brightness = std::min(Brightness, 255);
  const int32_t B = Brightness < 0 ? AutoLevel(dib) : 255 - Brightness;

  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::unique_ptr<TDIB> G;
  {
    TDIB magnitude;
    magnitude.New(w, h, pf8bit, 0, 0);
    dib.Sobel(&magnitude, nullptr, nullptr);
    G = magnitude.GetMedArea(AreaW, AreaH);
  }
  int32_t C = Contrast;
  if (Contrast == -2) {
    C = AutoLevel(*G);
  } else if (Contrast < 0) {
    switch (Rule) {
      case TActivityRule::MinMax: G->DynamicThresholdMinMax(AreaW, AreaH, -1, -1, false, 0, 255); break;
      case TActivityRule::Average: G->DynamicThresholdAverage(AreaW, AreaH, -1, -1, false, 0, 255, false); break;
      case TActivityRule::Tracked: G->BackTrackThresholdAverage(AreaW, AreaH, -1, -1, 0.5, false, 0, 255); break;
    }
    C = 128;
  }
  C = std::min(C, 255);

  const int32_t W2 = CheckedAdd(AreaW, 2), H2 = CheckedAdd(AreaH, 2);
  const std::unique_ptr<TDIB> local = Rule == TActivityRule::MinMax ? dib.GetMinMaxArea(W2, H2) : dib.GetMedArea(W2, H2);
  // Quiet pixels of the tracked form: the window mean blended half and half
  // with the middle of B - 64 .. B + 64.
  std::array<int64_t, 256> quiet{};
  if (Rule == TActivityRule::Tracked) {
    const int32_t t = (std::max(B - 64, 0) + std::min(B + 64, 255)) >> 1;
    for (int32_t m = 0; m < 256; ++m) quiet[size_t(m)] = Round(0.5L * m + 0.5L * t);
  }
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = dib.ScanLine(y);
    const uint8_t* g = G->ScanLine(y);
    const uint8_t* m = local->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      if (g[x] >= C) row[x] = row[x] < m[x] ? LoVal : HiVal;
      else if (Rule == TActivityRule::Tracked) row[x] = row[x] > quiet[m[x]] ? HiVal : LoVal;
    }
  }
  G.reset();
  dib.Threshold(uint8_t(B), Convert1Bit, LoVal, HiVal);
  return B;
}

// ---- Iterated two-means level ---------------------------------------------------

// Counts of the levels of a sliding window, with the count and sum of the
// levels below a fixed pivot kept up to date as levels come and go. Every
// pixel's search starts at the pivot, so its first question costs nothing;
// a later level t costs the bins between t and the pivot.
class TWindowLevels {
public:
  explicit TWindowLevels(int32_t Pivot) : FPivot(Pivot) {}
  void Clear() {
    FBins.fill(0);
    Count = Sum = FBelowCount = FBelowSum = 0;
  }
  void Add(uint8_t v, int32_t d) {
    FBins[v] += d;
    Count += d;
    Sum += int64_t(d) * v;
    if (v < FPivot) {
      FBelowCount += d;
      FBelowSum += int64_t(d) * v;
    }
  }
  // The count and sum of the levels below t (0 <= t <= 255).
  void Below(int32_t t, int64_t& count, int64_t& sum) const {
    count = FBelowCount;
    sum = FBelowSum;
    for (int32_t v = t; v < FPivot; ++v) {
      count -= FBins[size_t(v)];
      sum -= int64_t(FBins[size_t(v)]) * v;
    }
    for (int32_t v = FPivot; v < t; ++v) {
      count += FBins[size_t(v)];
      sum += int64_t(FBins[size_t(v)]) * v;
    }
  }
  int64_t Count = 0, Sum = 0;

private:
  int32_t FPivot;
  std::array<int32_t, 256> FBins{};
  int64_t FBelowCount = 0, FBelowSum = 0;
};

}  // namespace

// ---- Blended thresholds ---------------------------------------------------------

// Notes:
//  1. A threshold of -1 takes the automatic level A: MinThreshold A - d and
//     MaxThreshold A + d, d = min(A, 255 - A); the fixed level is their
//     rounded middle t0. Other values are used as they are.
//  2. Contribute, limited to 0..1 (not a number counts as 0), weighs the
//     window mean against t0: 0 is the fixed level, 1 the pure mean.
//  3. The result holds LoVal and HiVal only; with LoVal above HiVal the
//     closing Threshold swaps them (as every caller of this form expects).
void TDIB::BackTrackThresholdAverage(int32_t AreaW, int32_t AreaH, int32_t MinThreshold, int32_t MaxThreshold,
                                     double Contribute, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  BlendedThreshold(*this, false, AreaW, AreaH, MinThreshold, MaxThreshold, Contribute, Convert1Bit, LoVal, HiVal);
}

// As BackTrackThresholdAverage with the clipped window's midpoint
// (minimum + maximum) shr 1 in place of its mean.
void TDIB::BackTrackThresholdMinMax(int32_t AreaW, int32_t AreaH, int32_t MinThreshold, int32_t MaxThreshold,
                                    double Contribute, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  BlendedThreshold(*this, true, AreaW, AreaH, MinThreshold, MaxThreshold, Contribute, Convert1Bit, LoVal, HiVal);
}

// ---- Tracked levels ---------------------------------------------------------------

// Notes:
//  1. AreaW and AreaH are half sizes: a row band holds 2 x AreaH + 1 rows, a
//     column band 2 x AreaW + 1 columns; a negative half size gives no band,
//     and that direction's levels stay 128.
//  2. Four levels reach each pixel: its column's tracked downward and upward
//     (weighted by the row position) and its row's tracked rightward and
//     leftward (weighted by the column position); t is their rounded mean.
//  3. A pixel whose level is below t + 128 - Brightness becomes the image's
//     black value, any other its white value; Threshold(128) then maps them
//     to LoVal and HiVal.
void TDIB::BackAndForeTrackThreshold(int32_t AreaW, int32_t AreaH, int32_t Brightness, bool Convert1Bit,
                                     uint8_t LoVal, uint8_t HiVal) {
  RequirePixels(*this);
  MakeGray8(*this);
  if (Brightness < 0) Brightness = AutoLevel(*this);
  const int64_t o = 128 - int64_t(Brightness);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  const uint8_t black = uint8_t(GetBlackValue()), white = uint8_t(GetWhiteValue());

  std::vector<const uint8_t*> rows(static_cast<size_t>(h));
  for (int32_t y = 0; y < h; ++y) rows[size_t(y)] = ScanLine(y);
  const std::vector<uint8_t> rowDown = TrackLevels(rows, w, AreaH, true);
  const std::vector<uint8_t> rowUp = TrackLevels(rows, w, AreaH, false);
  // The columns as lines of their own: the image transposed.
  std::vector<uint8_t> transposed(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* p = rows[size_t(y)];
    for (int32_t x = 0; x < w; ++x) transposed[size_t(x) * size_t(h) + size_t(y)] = p[x];
  }
  std::vector<const uint8_t*> columns(static_cast<size_t>(w));
  for (int32_t x = 0; x < w; ++x) columns[size_t(x)] = transposed.data() + size_t(x) * size_t(h);
  const std::vector<uint8_t> colRight = TrackLevels(columns, h, AreaW, true);
  const std::vector<uint8_t> colLeft = TrackLevels(columns, h, AreaW, false);
  transposed.clear();
  transposed.shrink_to_fit();

  // The products of a level and a position are whole numbers; in 64 bits
  // they stay exact on images of any height.
  const Extended W = w, H = h;
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(y);
    const int64_t down = rowDown[size_t(y)], up = rowUp[size_t(y)];
    for (int32_t x = 0; x < w; ++x) {
      const int64_t right = colRight[size_t(x)], left = colLeft[size_t(x)];
      const Extended sum = Extended(right * y) / H + Extended(left * (h - y)) / H + Extended(down * x) / W +
                           Extended(up * (w - x)) / W;
      const int64_t t = Round(sum / 2);
      row[x] = t + o > row[x] ? black : white;
    }
  }
  Threshold(128, Convert1Bit, LoVal, HiVal);
}

// ---- Activity-gated thresholds ------------------------------------------------------

// Notes:
//  1. The global level B is 255 - Brightness (Brightness capped at 255), the
//     automatic level for a negative Brightness; the result is B.
//  2. Activity G: the Sobel magnitude's window mean (AreaW, AreaH). The limit
//     C is Contrast (capped at 255); -2 asks for the Otsu level of G; any
//     other negative value binarises G itself (to 0 and 255) and takes 128.
//  3. Where G reaches C a pixel is decided by the statistic of a window two
//     larger each way: dark below it. The other pixels are left to the
//     closing Threshold(B), which also re-decides the decided ones.
//  4. The image's own window statistics are taken before any pixel changes.
int32_t TDIB::ATPMinMax(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                        uint8_t LoVal, uint8_t HiVal) {
  return ActivityGated(*this, TActivityRule::MinMax, AreaW, AreaH, Contrast, Brightness, Convert1Bit, LoVal, HiVal);
}

int32_t TDIB::ATPAverage(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                         uint8_t LoVal, uint8_t HiVal) {
  return ActivityGated(*this, TActivityRule::Average, AreaW, AreaH, Contrast, Brightness, Convert1Bit, LoVal, HiVal);
}

// As ATPAverage, but quiet pixels are decided too: light above
// Round(0.5 x mean + 0.5 x t), t the middle of B - 64 .. B + 64 (limited to
// 0..255), before the closing Threshold(B).
int32_t TDIB::ATPTracked(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness, bool Convert1Bit,
                         uint8_t LoVal, uint8_t HiVal) {
  return ActivityGated(*this, TActivityRule::Tracked, AreaW, AreaH, Contrast, Brightness, Convert1Bit, LoVal, HiVal);
}

// ---- Iterated two-means level ----------------------------------------------------------

// Notes:
//  1. The window of a pixel spans AreaW shr 1 columns and AreaH shr 1 rows
//     each side (at least 1), clipped to the image: sizes 0 to 3 give 3
//     pixels, 4 and 5 give 5. Negative sizes raise ERangeError before
//     anything changes.
//  2. T0 and the class means L0, H0 come from FBCThreshold of the whole
//     image. Each pixel starts at T0 and splits its window into levels below
//     and at or above t; an empty class takes L0 or H0. The new level is the
//     mean of the two rounded class means; the search ends when it repeats
//     the current level or any level seen before for this pixel.
//  3. A pixel below its final level is dark. The result is T0.
int32_t TDIB::ThresholdFBC(int32_t AreaW, int32_t AreaH, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  if (AreaW < 0 || AreaH < 0) throw ERangeError();
  RequirePixels(*this);
  MakeGray8(*this);
  const int32_t hw = std::max(AreaW >> 1, 1), hh = std::max(AreaH >> 1, 1);
  uint8_t L0 = 0, H0 = 0;
  const int32_t T0 = FBCThreshold(CalcHisto(0, 0, 0, 0, gcWeighed), &L0, &H0);

  const std::unique_ptr<TDIB> source = Duplicate();
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  TWindowLevels window(T0);
  std::array<uint32_t, 256> seen{};  // the pixel's stamp where a level was visited
  uint32_t stamp = 0;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t r0 = std::max(y - hh, 0), r1 = int32_t(std::min<int64_t>(int64_t(y) + hh, h - 1));
    auto addColumn = [&](int32_t x, int32_t d) {
      for (int32_t r = r0; r <= r1; ++r) window.Add(source->ScanLine(r)[x], d);
    };
    window.Clear();
    for (int32_t x = 0; x <= std::min(hw, w - 1); ++x) addColumn(x, 1);
    uint8_t* out = ScanLine(y);
    const uint8_t* in = source->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      if (x > 0) {
        if (x - 1 - hw >= 0) addColumn(x - 1 - hw, -1);
        if (int64_t(x) + hw < w) addColumn(x + hw, 1);
      }
      if (++stamp == 0) {
        seen.fill(0);
        stamp = 1;
      }
      int32_t t = T0;
      for (;;) {
        int64_t lowCount, lowSum;
        window.Below(t, lowCount, lowSum);
        const int64_t highCount = window.Count - lowCount, highSum = window.Sum - lowSum;
        const int64_t hm = highCount > 0 ? Round(Extended(highSum) / Extended(highCount)) : H0;
        const int64_t lm = lowCount > 0 ? Round(Extended(lowSum) / Extended(lowCount)) : L0;
        const int32_t n = int32_t((hm + lm) / 2);
        const bool done = n == t || seen[size_t(n)] == stamp;
        t = n;
        seen[size_t(n)] = stamp;
        if (done) break;
      }
      out[x] = in[x] < t ? LoVal : HiVal;
    }
  }
  Threshold(uint8_t((LoVal + HiVal) >> 1), Convert1Bit, LoVal, HiVal);
  return T0;
}

}  // namespace newvcl32
