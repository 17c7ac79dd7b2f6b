// Local deviation thresholds: each pixel against mean + k x deviation of its window.
//
//   TDIB::AdvancedThresholdStdDev     the distance to the local level truncated towards zero
//   TDIB::AdvancedThresholdVariance   the same distance rounded down
//
// Notes
//  1. The window statistics stream: per column a running sum of the levels
//     and of their squares over the window's rows, and along each row a
//     sliding sum over those columns. Each row and column is added once and
//     removed once, so the cost does not depend on the window size. Every
//     sum is a checked 32-bit integer, as are the window counts.
//  2. Windows shrink symmetrically towards the image's edges, so the first
//     and last rows (columns) are judged by their own row (column) alone. An
//     even window height 2b takes b - 1 rows above and b below in the
//     interior; an even width is made odd by one more column.
//  3. The distance D = p - sd x k256 / 256 - mean is a multiple of 1/256,
//     so it is kept as the integer 256 x D: the truncations below equal
//     those of the extended-precision value exactly.
//  4. The decisions go to a buffer and reach the image only once the whole
//     image is decided: an overflow leaves the (converted) image as it was.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"
#include "analysis/LocalThresholdSupport.h"

namespace newvcl32 {

using namespace local_threshold;

namespace {

// The window [Lo, Hi] of position i of a line of n for a window size s,
// 1 <= s <= n, shrunk symmetrically near the ends.
struct TSpan {
  int32_t Lo, Hi;
};

inline TSpan WindowSpan(int32_t i, int32_t n, int32_t s) {
  const int32_t half = s / 2;
  if (s % 2 == 1) {
    const int32_t r = std::min({half, i, n - 1 - i});
    return {i - r, i + r};
  }
  if (i < half) return {0, 2 * i};
  if (i > n - 1 - half) return {2 * i - (n - 1), n - 1};
  return {i - half + 1, i + half};
}

// k from Contrast (capped at 255): -0.2 when negative, else a falling share
// of 255 - Contrast, with a steeper slope above 160.
Extended DeviationFactor(int32_t Contrast) {
  Contrast = std::min(Contrast, 255);
  if (Contrast < 0) return -0.2L;
  if (Contrast <= 160) return -(255 - Contrast) * (40.0L / 255) / 100;
  return -(255 - Contrast) * (100.0L / 255) / 100;
}

// Decides every pixel; RoundDown selects the variance rounding (D rounded
// down) over the standard one (D truncated towards zero).
template <bool RoundDown>
void DeviationThreshold(TDIB& dib, int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                        bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  MakeGray8(dib);
  RequireRowsAndColumns(dib);
  // Smaller windows are empty or inverted: nothing to divide by.
  if (AreaW < 0 || AreaH < 1) throw Exception(kBadArea);
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  const int32_t k256 = int32_t(Trunc(DeviationFactor(Contrast) * 256));
  const int32_t c = GlobalLevel(dib, Brightness);
  const int32_t band = int32_t(Round(Extended(CheckedMul(AreaW, AreaH)) / 25));

  // A one-row image keeps a one-row window (Height - 1 would leave none).
  const int32_t ww = [&] {
    const int32_t s = AreaW >= w ? w - 1 : AreaW;
    return s % 2 == 0 ? s + 1 : s;
  }();
  const int32_t wh = AreaH > h ? std::max(h - 1, 1) : AreaH;

  std::vector<int32_t> colSum(size_t(w), 0), colSquares(size_t(w), 0);
  std::vector<uint8_t> out(size_t(w) * size_t(h));
  int32_t rowsIn = 0, nextRow = 0, oldestRow = 0;  // window rows: oldestRow .. nextRow - 1
  auto addRow = [&](int32_t y, int32_t sign) {
    const uint8_t* row = dib.ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      const int32_t v = row[x];
      colSum[size_t(x)] = CheckedAdd(colSum[size_t(x)], sign * v);
      colSquares[size_t(x)] = CheckedAdd(colSquares[size_t(x)], sign * v * v);
    }
    rowsIn += sign;
  };

  for (int32_t y = 0; y < h; ++y) {
    const TSpan rows = WindowSpan(y, h, wh);
    while (nextRow <= rows.Hi) addRow(nextRow++, 1);
    while (oldestRow < rows.Lo) addRow(oldestRow++, -1);

    const uint8_t* src = dib.ScanLine(y);
    uint8_t* dst = out.data() + size_t(y) * w;
    int32_t S = 0, SS = 0, N = 0, nextCol = 0, oldestCol = 0;
    for (int32_t x = 0; x < w; ++x) {
      const TSpan cols = WindowSpan(x, w, ww);
      for (; nextCol <= cols.Hi; ++nextCol) {
        S = CheckedAdd(S, colSum[size_t(nextCol)]);
        SS = CheckedAdd(SS, colSquares[size_t(nextCol)]);
        N = CheckedAdd(N, rowsIn);
      }
      for (; oldestCol < cols.Lo; ++oldestCol) {
        S = CheckedSub(S, colSum[size_t(oldestCol)]);
        SS = CheckedSub(SS, colSquares[size_t(oldestCol)]);
        N = CheckedSub(N, rowsIn);
      }
      const int32_t mean = S / N;
      const int32_t variance = CheckedSub(SS, CheckedMul(S, mean)) / N;
      const int32_t sd = IntSqrtTable[size_t(variance)];
      const int32_t p = src[x];
      const int32_t d256 = 256 * (p - mean) - sd * k256;  // 256 x D, exactly
      const bool light = p >= c;
      bool white;
      if constexpr (RoundDown) {
        const int32_t v = (d256 + 32768) / 256;  // Trunc(D + 128)
        white = v < 128 - band ? false : v > 128 + band ? true : light;
      } else {
        const int32_t t = d256 / 256;  // Trunc(D)
        white = t > band ? true : t < -band ? false : light;
      }
      dst[x] = white ? HiVal : LoVal;
    }
  }

  for (int32_t y = 0; y < h; ++y) std::copy_n(out.data() + size_t(y) * w, w, dib.ScanLine(y));
  if (Convert1Bit) dib.SetPixelFormat(pf1bit);
}

}  // namespace

void TDIB::AdvancedThresholdStdDev(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                   bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  DeviationThreshold<false>(*this, AreaW, AreaH, Contrast, Brightness, Convert1Bit, LoVal, HiVal);
}

void TDIB::AdvancedThresholdVariance(int32_t AreaW, int32_t AreaH, int32_t Contrast, int32_t Brightness,
                                     bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  DeviationThreshold<true>(*this, AreaW, AreaH, Contrast, Brightness, Convert1Bit, LoVal, HiVal);
}

}  // namespace newvcl32
