// Error-spreading binarisation: pixels far from the typical level of their
// side of a threshold push a correction onto their not yet visited
// neighbours, weighted by the inverse distance. Levels are visited from the
// extremes inwards (0 and 255, then 1 and 254, ...), so the most certain
// pixels correct the uncertain ones near the threshold.
//
//   SpreadWeightSumWH, SpreadWeightSum   sum of 1 / distance over a window
//   TDIB::SpreadThresholdError           corrects the bytes, returns the sum of corrections
//   TDIB::ThresholdSpreadingError        square-window variant that binarises
#include <smmintrin.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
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

// What a pixel of each level does on its turn: whether it is marked visited,
// and the error e it spreads (0: none). A level that spreads is also marked,
// in both operations, so a pixel never adds to itself.
struct TVisitRule {
  std::array<bool, 256> Marks{};
  std::array<double, 256> Error{};
};

// Round of an error sum, which lies far inside Round's fast range: a cell
// takes at most one share E / (S x d) from each pixel of its window, and
// those shares add up to at most the largest |E|, below 2^17 (a deviation of
// bin counts under 2^31 pixels is below 2^16). SSE4.1's rounding to nearest,
// halves to even, gives the same integer without the 80-bit detour, four
// cells at a time as 32-bit integers.
inline int64_t RoundError(double v) {
  constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  return int64_t(_mm_cvtsd_f64(_mm_round_sd(_mm_setzero_pd(), _mm_set_sd(v), kNearest)));
}
inline __m128i RoundErrors4(const double* e) {
  constexpr int kNearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
  const __m128i lo = _mm_cvtpd_epi32(_mm_round_pd(_mm_loadu_pd(e), kNearest));
  const __m128i hi = _mm_cvtpd_epi32(_mm_round_pd(_mm_loadu_pd(e + 2), kNearest));
  return _mm_unpacklo_epi64(lo, hi);
}
inline __m128i Load4Levels(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
}
// The low byte of each 32-bit lane, which holds 0 .. 255 or a mask.
inline void Store4Levels(uint8_t* p, __m128i v) {
  const __m128i words = _mm_packs_epi32(v, v);
  const __m128i bytes = _mm_packus_epi16(words, words);
  const int32_t b = _mm_cvtsi128_si32(bytes);
  std::memcpy(p, &b, 4);
}

// Both rewrites of a row consume its errors: they leave every cell +0.0 for
// the next band.

// p + Round(error), clamped to 0 .. 255, along a row; returns the sum of the
// rounded errors. Most of a page receives nothing: four cells whose bits are
// all zero leave their bytes and the sum as they are.
int64_t CorrectRow(uint8_t* row, double* error, int32_t width) {
  __m128i sums = _mm_setzero_si128();  // two 64-bit lanes
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128d e01 = _mm_loadu_pd(error + x), e23 = _mm_loadu_pd(error + x + 2);
    const __m128i any = _mm_castpd_si128(_mm_or_pd(e01, e23));
    if (_mm_testz_si128(any, any)) continue;
    const __m128i c = RoundErrors4(error + x);
    // Signed saturation to 16 bits, then unsigned to 8: the clamp.
    Store4Levels(row + x, _mm_add_epi32(Load4Levels(row + x), c));
    sums = _mm_add_epi64(sums, _mm_add_epi64(_mm_cvtepi32_epi64(c), _mm_cvtepi32_epi64(_mm_srli_si128(c, 8))));
    _mm_storeu_pd(error + x, _mm_setzero_pd());
    _mm_storeu_pd(error + x + 2, _mm_setzero_pd());
  }
  int64_t sum = _mm_cvtsi128_si64(sums) + _mm_extract_epi64(sums, 1);
  for (; x < width; ++x) {
    const int64_t c = RoundError(error[x]);
    row[x] = uint8_t(std::clamp<int64_t>(row[x] + c, 0, 255));
    sum += c;
    error[x] = 0;
  }
  return sum;
}

// HiVal where p + Round(error) > Value, else LoVal, along a row.
void BinariseRow(uint8_t* row, double* error, int32_t width, uint8_t Value, uint8_t LoVal, uint8_t HiVal) {
  const __m128i value = _mm_set1_epi32(Value), lo = _mm_set1_epi32(LoVal), hi = _mm_set1_epi32(HiVal);
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i above = _mm_cmpgt_epi32(_mm_add_epi32(Load4Levels(row + x), RoundErrors4(error + x)), value);
    Store4Levels(row + x, _mm_blendv_epi8(lo, hi, above));
  }
  for (; x < width; ++x) row[x] = row[x] + RoundError(error[x]) > Value ? HiVal : LoVal;
  std::fill_n(error, width, 0.0);
}

// A set of levels, and the listing of a row's pixels whose level is in it.
class TLevelSet {
public:
  template <class In>
  explicit TLevelSet(In in) {
    for (size_t p = 0; p < 256; ++p) {
      FIn[p] = in(p);
      if (FIn[p]) FLo = std::min(FLo, uint8_t(p)), FHi = std::max(FHi, uint8_t(p));
    }
  }

  // Appends (tag | x, level) for each pixel x of the row in the set; returns
  // how many. Sixteen pixels outside the set's range are passed over at
  // once: on a page most pixels are paper, which few sets hold.
  uint32_t List(const uint8_t* row, int32_t width, uint32_t tag, uint32_t* at, uint8_t* level) const {
    if (FLo > FHi) return 0;
    uint32_t n = 0;
    // Each candidate is written; the next one overwrites it unless it is in
    // the set, so no branch depends on the level.
    const auto take = [&](int32_t x) {
      at[n] = tag | uint32_t(x);
      level[n] = row[x];
      n += FIn[row[x]];
    };
    const __m128i lo = _mm_set1_epi8(char(FLo)), span = _mm_set1_epi8(char(FHi - FLo));
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
      const __m128i v = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x)), lo);
      for (uint32_t m = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, span), v))); m != 0; m &= m - 1)
        take(x + std::countr_zero(m));
    }
    for (; x < width; ++x) take(x);
    return n;
  }

private:
  std::array<bool, 256> FIn{};
  uint8_t FLo = 255, FHi = 0;
};

// The error spreading of both operations, on an 8-bit image, a band of rows
// at a time.
//
// Visits go by level pairs (0 and 255, 1 and 254, ... 127 and 128), rows
// from the top and columns from the left within each pair: the order of 128
// scans of the image. A pixel's final error is the sum, in that visiting
// order, of e / d from each spreading pixel of its window visited while it
// was itself not yet marked; whether it is marked at a visit depends only on
// its own level and position against the visitor's. So the rows y0 .. y1 - 1
// of a band are finished by one visit, in the same order, over the pixels of
// the rows y0 - hh .. y1 - 1 + hh (the band and a halo of the window's half
// height), each spreading only into the band: the band's cells receive the
// same shares in the same order, hence the same doubles, and the band's marks
// evolve as they would over the whole image, since each is set on its
// pixel's own turn, which lies in the band. Halo pixels need no marks (no
// cell outside the band is read) and are listed only when they spread.
//
// Levels are read from the original bytes: a band is rewritten as soon as it
// is finished, so the last hh original rows of a band are kept aside, before
// its rewrite, for the next band's upper halo (a band has at least hh rows).
//
// The share e / d is taken from a table per level and window offset of the
// same quotients: e depends only on the level and d only on the offset. The
// band's error map stays in the cache, and the maps of the whole image (nine
// bytes per pixel, fresh pages the kernel must clear) are no longer needed.
class TBandSpreader {
public:
  TBandSpreader(TDIB& Dib, int32_t HalfW, int32_t HalfH)
      : FDib(Dib), FW(int32_t(Dib.Width())), FH(int32_t(CheckedSub<uint32_t>(Dib.Height(), 1) + 1)) {
    CheckedMul(FW, FH);  // the pixel count stays an index
    // Offsets beyond the image reach no pixel; a negative half reaches none.
    FHalfW = std::max(std::min(HalfW, FW - 1), 0);
    FHalfH = std::max(std::min(HalfH, FH - 1), 0);
    FWinW = 2 * FHalfW + 1;
    const size_t area = size_t(FWinW) * size_t(2 * FHalfH + 1);
    FDistance.resize(area);
    for (int32_t dy = -FHalfH; dy <= FHalfH; ++dy)
      for (int32_t dx = -FHalfW; dx <= FHalfW; ++dx)
        FDistance[size_t(dy + FHalfH) * size_t(FWinW) + size_t(dx + FHalfW)] =
            std::sqrt(double(dx) * dx + double(dy) * dy);
    // A table per level while 256 of them stay small; wider windows keep one
    // per side of the threshold, rebuilt when the level changes.
    FSlotPerLevel = area <= kTableCells / 256;
    FQuotient.resize(area * (FSlotPerLevel ? 256 : 2));
    FSlotLevel.fill(-1);
  }

  int32_t Width() const { return FW; }
  int32_t Height() const { return FH; }

  // Spreads by the rule; Finish(y, row, error) then rewrites each row y from
  // its original bytes and its final errors, a band at a time from the top,
  // and leaves the errors +0.0.
  template <class Finish>
  void Run(const TVisitRule& rule, Finish finish) {
    const int32_t W = FW, H = FH, hh = FHalfH, hw = FHalfW;
    if (W <= 0) return;  // no pixel (callers stop earlier: both classes are empty)
    const int32_t band = std::min(H, std::max({kBandCells / W, hh, 1}));
    const int32_t sourceRows = int32_t(std::min<int64_t>(H, int64_t(band) + 2 * int64_t(hh)));
    // A pixel listed as (row in the band's sources << shift) | column; these
    // stay below 2 x Width x Height < 2^32.
    const int shift = std::bit_width(uint32_t(W - 1));
    const uint32_t columnMask = (uint32_t(1) << shift) - 1;
    const TLevelSet listedInHalo([&](size_t p) { return rule.Error[p] != 0; });
    const TLevelSet listedInBand([&](size_t p) { return rule.Marks[p] || rule.Error[p] != 0; });
    std::vector<double> error(size_t(band) * size_t(W));
    std::vector<uint8_t> visited(size_t(band) * size_t(W));
    std::vector<uint32_t> listed(size_t(sourceRows) * size_t(W)), order(listed.size());
    std::vector<uint8_t> listedLevel(listed.size());
    std::vector<uint8_t> keptRows(size_t(hh) * size_t(W));
    std::vector<const uint8_t*> source(static_cast<size_t>(sourceRows));

    for (int32_t y0 = 0; y0 < H;) {
      const int32_t y1 = y0 + std::min(band, H - y0);
      const int32_t s0 = std::max(0, y0 - hh), s1 = int32_t(std::min<int64_t>(H, int64_t(y1) + hh));
      for (int32_t r = s0; r < s1; ++r)
        source[size_t(r - s0)] = r < y0 ? &keptRows[size_t(r - s0) * size_t(W)] : FDib.ScanLine(r);

      // The listed pixels in scan order, then sorted by level pair.
      uint32_t count = 0;
      for (int32_t r = s0; r < s1; ++r)
        count += (r >= y0 && r < y1 ? listedInBand : listedInHalo)
                     .List(source[size_t(r - s0)], W, uint32_t(r - s0) << shift, &listed[count], &listedLevel[count]);
      std::array<uint32_t, 129> next{};
      for (uint32_t i = 0; i < count; ++i) ++next[PairOf(listedLevel[i]) + 1];
      for (size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
      for (uint32_t i = 0; i < count; ++i) order[next[PairOf(listedLevel[i])]++] = listed[i];

      std::fill_n(visited.begin(), size_t(y1 - y0) * size_t(W), uint8_t(0));
      for (uint32_t i = 0; i < count; ++i) {
        const int32_t x = int32_t(order[i] & columnMask), y = s0 + int32_t(order[i] >> shift);
        const uint8_t p = source[size_t(y - s0)][x];
        const bool inBand = y >= y0 && y < y1;
        if (inBand && rule.Marks[p]) visited[size_t(y - y0) * size_t(W) + size_t(x)] = 1;
        if (rule.Error[p] == 0) continue;
        const double* q = Quotients(p, rule.Error[p]);
        const int32_t xa = std::max(0, x - hw), xb = std::min(W - 1, x + hw);
        const int32_t ya = std::max(y0, y - hh), yb = std::min(y1 - 1, y + hh);
        const size_t n = size_t(xb - xa + 1);
        for (int32_t yy = ya; yy <= yb; ++yy) {
          const size_t at = size_t(yy - y0) * size_t(W) + size_t(xa);
          const double* share = q + size_t(yy - y + hh) * size_t(FWinW) + size_t(xa - x + hw);
          double* cell = &error[at];
          const uint8_t* done = &visited[at];
          // Adding +0.0 leaves a sum as it is (no sum is -0.0: it starts at
          // +0.0 and exact cancellation gives +0.0), so a visited cell takes
          // +0.0 (the share's bits masked off) rather than a branch.
          size_t k = 0;
          for (; k + 2 <= n; k += 2) {
            uint16_t two;
            std::memcpy(&two, done + k, 2);
            const __m128i open = _mm_cmpeq_epi64(_mm_cvtepu8_epi64(_mm_cvtsi32_si128(two)), _mm_setzero_si128());
            const __m128d add = _mm_and_pd(_mm_loadu_pd(share + k), _mm_castsi128_pd(open));
            _mm_storeu_pd(cell + k, _mm_add_pd(_mm_loadu_pd(cell + k), add));
          }
          for (; k < n; ++k)
            cell[k] += std::bit_cast<double>(std::bit_cast<uint64_t>(share[k]) & (uint64_t(done[k]) - 1));
        }
      }

      if (y1 < H)
        for (int32_t r = y1 - hh; r < y1; ++r)
          std::copy_n(FDib.ScanLine(r), W, &keptRows[size_t(r - (y1 - hh)) * size_t(W)]);
      for (int32_t y = y0; y < y1; ++y) finish(y, FDib.ScanLine(y), &error[size_t(y - y0) * size_t(W)]);
      y0 = y1;
    }
  }

private:
  static constexpr int32_t kBandCells = 1 << 16;   // 512 KB of errors a band
  static constexpr size_t kTableCells = 1 << 17;   // 1 MB of quotients

  static size_t PairOf(uint8_t p) { return p < 128 ? p : size_t(255 - p); }

  // e / d for every offset of the window; the centre, 0, is always masked
  // off: a spreading pixel is marked before it spreads.
  const double* Quotients(uint8_t p, double e) {
    const size_t slot = FSlotPerLevel ? p : size_t(p >= 128);
    double* q = &FQuotient[slot * FDistance.size()];
    if (FSlotLevel[slot] != p) {
      for (size_t i = 0; i < FDistance.size(); ++i) q[i] = FDistance[i] != 0 ? e / FDistance[i] : 0.0;
      FSlotLevel[slot] = p;
    }
    return q;
  }

  TDIB& FDib;
  int32_t FW, FH, FHalfW = 0, FHalfH = 0, FWinW = 1;
  std::vector<double> FDistance;  // by window offset, row by row
  std::vector<double> FQuotient;  // by slot, then window offset
  std::array<int32_t, 256> FSlotLevel;
  bool FSlotPerLevel = true;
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
  TBandSpreader spreader(*this, SpreadWindowSizeW / 2, SpreadWindowSizeH / 2);
  TVisitRule rule;
  for (size_t p = 0; p < 256; ++p) rule.Marks[p] = E[p] != 0;
  if (S != 0) {
    for (size_t p = 0; p < 256; ++p)
      if (E[p] != 0) rule.Error[p] = FDiv(double(E[p]), S);
  } else {
    // No weight: the first erring pixel fails, before any byte changes.
    for (int32_t y = 0; y < spreader.Height(); ++y) {
      const uint8_t* row = ScanLine(y);
      for (int32_t x = 0; x < spreader.Width(); ++x)
        if (E[row[x]] != 0) FDiv(double(E[row[x]]), S);
    }
  }

  // |c| < 2^17 over fewer than 2^31 pixels: the row sums cannot overflow.
  int64_t total = 0;
  spreader.Run(rule, [&](int32_t, uint8_t* row, double* error) {
    total = CheckedAdd(total, CorrectRow(row, error, spreader.Width()));
  });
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
  TBandSpreader spreader(*this, half, half);
  TVisitRule rule;
  rule.Marks.fill(true);
  if (half > 0)
    for (size_t p = 0; p < 256; ++p)
      if (E[p] != 0) rule.Error[p] = FDiv(double(E[p]), S);
  spreader.Run(rule, [&](int32_t, uint8_t* row, double* error) {
    BinariseRow(row, error, spreader.Width(), Value, LoVal, HiVal);
  });
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

}  // namespace newvcl32
