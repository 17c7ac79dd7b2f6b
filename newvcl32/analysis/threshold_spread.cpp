// Error-spreading binarisation: pixels far from the typical level of their
// side of a threshold push a correction onto their not yet visited
// neighbours, weighted by the inverse distance. Levels are visited from the
// extremes inwards (0 and 255, then 1 and 254, ...), so the most certain
// pixels correct the uncertain ones near the threshold.
//
//   SpreadWeightSumWH, SpreadWeightSum   sum of 1 / distance over a window
//   TDIB::SpreadThresholdError           corrects the bytes, returns the sum of corrections
//   TDIB::ThresholdSpreadingError        square-window variant that binarises
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

double SpreadWeightSumWH(int32_t Width, int32_t Height) {
  const int32_t hw = Width / 2, hh = Height / 2;
  double sum = 0;
  for (int32_t dx = -hw; dx <= hw; ++dx)
    for (int32_t dy = -hh; dy <= hh; ++dy)
      if (dx != 0 || dy != 0) sum += 1 / std::sqrt(double(dx) * dx + double(dy) * dy);  // wide windows square past 32 bits
  return sum;
}

double SpreadWeightSum(int32_t Size) { return SpreadWeightSumWH(Size, Size); }

namespace {

// The shared machinery of both operations, on an 8-bit image.
// A zero-filled array from calloc: the maps are page-sized and larger, and
// fresh pages come zeroed, so they are not written once more to clear them.
template <class T>
class ZeroedArray {
public:
  explicit ZeroedArray(size_t n) : p_(static_cast<T*>(std::calloc(std::max<size_t>(n, 1), sizeof(T)))) {
    if (!p_) throw std::bad_alloc();
  }
  ZeroedArray(const ZeroedArray&) = delete;
  ZeroedArray& operator=(const ZeroedArray&) = delete;
  ~ZeroedArray() { std::free(p_); }
  T& operator[](size_t i) { return p_[i]; }
  const T& operator[](size_t i) const { return p_[i]; }

private:
  T* p_;
};

class TErrorSpreader {
public:
  TErrorSpreader(TDIB& Dib, int32_t HalfW, int32_t HalfH)
      : FDib(Dib),
        FW(int32_t(Dib.Width())),
        FH(int32_t(CheckedSub<uint32_t>(Dib.Height(), 1) + 1)),
        FHalfW(HalfW),
        FHalfH(HalfH),
        FError(size_t(CheckedMul(FW, FH))),
        FVisited(size_t(FW) * size_t(FH)) {
    // The distance of each window offset, computed once.
    const int32_t ww = 2 * std::max(HalfW, 0) + 1, wh = 2 * std::max(HalfH, 0) + 1;
    FDistance.resize(size_t(ww) * size_t(wh));
    for (int32_t dy = -FHalfH; dy <= FHalfH; ++dy)
      for (int32_t dx = -FHalfW; dx <= FHalfW; ++dx)
        FDistance[size_t((dy + FHalfH) * ww + dx + FHalfW)] = std::sqrt(double(dx) * dx + double(dy) * dy);
  }

  // Visits the pixels by level pairs (0 and 255, 1 and 254, ... 127 and
  // 128), rows from the top and columns from the left within each pair;
  // levels whose pixels do nothing (Active false) are left out. Visit(x, y,
  // p) returns the error the pixel spreads (0: none) and marks it visited as
  // its rule says. The pixels are listed once, pair by pair in scan order:
  // the same order as 128 scans of the image, so each cell's doubles add up
  // in the same order.
  template <class Visit>
  void Spread(const std::array<bool, 256>& Active, Visit visit) {
    std::vector<int64_t> start(129, 0);
    for (int32_t y = 0; y < FH; ++y) {
      const uint8_t* row = FDib.ScanLine(y);
      for (int32_t x = 0; x < FW; ++x)
        if (Active[row[x]]) ++start[PairOf(row[x]) + 1];
    }
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<int32_t> order(static_cast<size_t>(start[128]));
    std::vector<int64_t> next(start.begin(), start.end() - 1);
    for (int32_t y = 0; y < FH; ++y) {
      const uint8_t* row = FDib.ScanLine(y);
      for (int32_t x = 0; x < FW; ++x)
        if (Active[row[x]]) order[size_t(next[PairOf(row[x])]++)] = y * FW + x;
    }
    for (int32_t index : order) {
      const int32_t y = index / FW, x = index % FW;
      const double e = visit(x, y, FDib.ScanLine(y)[x]);
      if (e != 0) SpreadFrom(x, y, e);
    }
  }

  void MarkVisited(int32_t x, int32_t y) { FVisited[size_t(y) * size_t(FW) + size_t(x)] = 1; }
  double ErrorAt(int32_t x, int32_t y) const { return FError[size_t(y) * size_t(FW) + size_t(x)]; }
  int32_t Width() const { return FW; }
  int32_t Height() const { return FH; }

private:
  static size_t PairOf(uint8_t p) { return p < 128 ? p : size_t(255 - p); }

  // e / d to every not yet visited pixel of the window, d its distance.
  void SpreadFrom(int32_t x, int32_t y, double e) {
    const int32_t x0 = std::max(0, x - FHalfW), x1 = std::min(FW - 1, x + FHalfW);
    const int32_t y0 = std::max(0, y - FHalfH), y1 = std::min(FH - 1, y + FHalfH);
    const int32_t ww = 2 * FHalfW + 1;
    for (int32_t yy = y0; yy <= y1; ++yy) {
      const size_t base = size_t(yy) * size_t(FW);
      const double* dist = &FDistance[size_t((yy - y + FHalfH) * ww + FHalfW)];  // offset 0 of this row
      for (int32_t xx = x0; xx <= x1; ++xx) {
        if (FVisited[base + size_t(xx)] || (xx == x && yy == y)) continue;
        FError[base + size_t(xx)] += e / dist[xx - x];
      }
    }
  }

  TDIB& FDib;
  int32_t FW, FH, FHalfW, FHalfH;
  ZeroedArray<double> FError;
  ZeroedArray<uint8_t> FVisited;
  std::vector<double> FDistance;  // by window offset, row by row
};

struct TClassSums {
  int64_t Sum = 0;
  int64_t Count = 0;
};

// Round(sum / count); callers leave empty classes out before asking.
int64_t ClassMean(const TClassSums& s) { return Round(FDiv(double(s.Sum), double(s.Count))); }

// A class without pixels has no typical level, so nothing can be measured
// against it: no pixel errs and nothing is spread. This is every uniform
// image (a blank side), whatever the threshold.
bool EitherClassEmpty(const TClassSums& dark, const TClassSums& bright) {
  return dark.Count == 0 || bright.Count == 0;
}

// Brings a non-1-bit image to 8-bit gray levels.
void MakeGray8(TDIB& dib) {
  if (dib.PixelFormat() != pf8bit) {
    dib.SetPixelFormat(pf8bit);
    dib.ConvertToGrayScale();
  }
}

}  // namespace

// Notes:
//  1. pf1bit is left as it is and gives 0; other formats become 8-bit gray.
//  2. Classes come from CalcHisto(0, 0, 0, 0, gcWeighed): dark i < T, bright
//     i >= T. When a class holds no pixel there is no error to spread: the
//     bytes stay as they are (8-bit gray) and the result is 0, so a later
//     Threshold(T) gives the plain threshold's outcome.
//  3. LowSD and HighSD are the deviations of the bin counts about the class
//     mean, over every level of the class (empty bins included).
//  4. A window of size 1 or less both ways has no weight: the first non-zero
//     error raises EZeroDivide. The maps are freed on every way out.
int64_t TDIB::SpreadThresholdError(uint8_t T, int32_t SpreadWindowSizeW, int32_t SpreadWindowSizeH,
                                   bool UseMeanValueNotMeanError, bool CorrectMeanWithVariance) {
  if (FPixelFormat == pf1bit) return 0;
  MakeGray8(*this);
  const THistoValues h = CalcHisto(0, 0, 0, 0, gcWeighed);

  TClassSums dark, bright;
  for (int32_t i = 0; i < 256; ++i) {
    TClassSums& s = i < T ? dark : bright;
    const int64_t v = UseMeanValueNotMeanError ? i : std::abs(i - int32_t(T));
    s.Sum = CheckedAdd(s.Sum, CheckedMul(v, h[size_t(i)]));
    s.Count = CheckedAdd(s.Count, h[size_t(i)]);
  }
  if (EitherClassEmpty(dark, bright)) return 0;
  const int64_t lowM = ClassMean(dark), highM = ClassMean(bright);

  int64_t lowSD = 0, highSD = 0;
  if (CorrectMeanWithVariance) {
    int64_t lowSq = 0, highSq = 0;
    for (int32_t i = 0; i < 256; ++i) {
      const int64_t dev = CheckedSub(h[size_t(i)], i < T ? lowM : highM);
      int64_t& sq = i < T ? lowSq : highSq;
      sq = CheckedAdd(sq, CheckedMul(dev, dev));
    }
    lowSD = Round(FSqrt(FDiv(double(lowSq), double(dark.Count))));
    highSD = Round(FSqrt(FDiv(double(highSq), double(bright.Count))));
  }

  std::array<int64_t, 256> E;
  for (int32_t i = 0; i < 256; ++i) {
    if (i < T)
      E[size_t(i)] = std::max<int64_t>(lowM + lowSD, 0);
    else
      E[size_t(i)] = std::min<int64_t>(UseMeanValueNotMeanError ? i - (highM - highSD) : (i - 255) + highM + highSD, 0);
  }

  const double S = SpreadWeightSumWH(SpreadWindowSizeW, SpreadWindowSizeH);
  std::array<bool, 256> erring;
  for (size_t p = 0; p < 256; ++p) erring[p] = E[p] != 0;
  TErrorSpreader spreader(*this, SpreadWindowSizeW / 2, SpreadWindowSizeH / 2);
  spreader.Spread(erring, [&](int32_t x, int32_t y, uint8_t p) -> double {
    spreader.MarkVisited(x, y);
    return FDiv(double(E[p]), S);
  });

  int64_t total = 0;
  for (int32_t y = 0; y < spreader.Height(); ++y) {
    uint8_t* row = ScanLine(y);
    for (int32_t x = 0; x < spreader.Width(); ++x) {
      const int64_t c = Round(spreader.ErrorAt(x, y));
      row[x] = uint8_t(std::clamp<int64_t>(row[x] + c, 0, 255));
      total = CheckedAdd(total, c);
    }
  }
  return total;
}

// Notes:
//  1. Square window; class means of the distances |i - Value|, no deviation.
//  2. Every pixel is marked visited on its turn, whatever its error; a window
//     of size 1 or less spreads nothing.
//  3. The bytes are not corrected: p + Round(error) above Value gives HiVal.
//  4. A class without pixels leaves no error to spread: the outcome is the
//     plain threshold's.
void TDIB::ThresholdSpreadingError(uint8_t Value, int32_t SpreadWindowSize, bool Convert1Bit, uint8_t LoVal,
                                   uint8_t HiVal) {
  if (FPixelFormat == pf1bit) return;
  MakeGray8(*this);
  const THistoValues h = CalcHisto(0, 0, 0, 0, gcWeighed);

  TClassSums dark, bright;
  for (int32_t i = 0; i < 256; ++i) {
    TClassSums& s = i < Value ? dark : bright;
    s.Sum = CheckedAdd(s.Sum, CheckedMul<int64_t>(std::abs(i - int32_t(Value)), h[size_t(i)]));
    s.Count = CheckedAdd(s.Count, h[size_t(i)]);
  }
  if (EitherClassEmpty(dark, bright)) {
    const int32_t w = int32_t(Width()), hgt = int32_t(Height());
    for (int32_t y = 0; y < hgt; ++y) {
      uint8_t* row = ScanLine(y);
      for (int32_t x = 0; x < w; ++x) row[x] = row[x] > Value ? HiVal : LoVal;
    }
    if (Convert1Bit) SetPixelFormat(pf1bit);
    return;
  }
  const int64_t lowM = ClassMean(dark), highM = ClassMean(bright);

  std::array<int64_t, 256> E;
  for (int32_t p = 0; p < 256; ++p)
    E[size_t(p)] = p < Value ? std::max<int64_t>(p - lowM, 0) : std::min<int64_t>((p - 255) + highM, 0);

  const int32_t half = SpreadWindowSize / 2;
  const double S = SpreadWeightSum(SpreadWindowSize);
  std::array<bool, 256> all;
  all.fill(true);
  TErrorSpreader spreader(*this, half, half);
  spreader.Spread(all, [&](int32_t x, int32_t y, uint8_t p) -> double {
    spreader.MarkVisited(x, y);
    if (E[p] == 0 || half <= 0) return 0;
    return FDiv(double(E[p]), S);
  });

  for (int32_t y = 0; y < spreader.Height(); ++y) {
    uint8_t* row = ScanLine(y);
    for (int32_t x = 0; x < spreader.Width(); ++x)
      row[x] = row[x] + Round(spreader.ErrorAt(x, y)) > Value ? HiVal : LoVal;
  }
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

}  // namespace newvcl32
