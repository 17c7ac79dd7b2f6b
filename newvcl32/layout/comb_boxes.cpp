// Removal of the character boxes ("comb") printed around a one-row form
// field: two ruling lines and evenly spaced vertical separators.
//
//   RemoveCharBoxesNew   finds the lines and separators, reports the boxes,
//                        erases the comb and keeps strokes that cross it
//
// Notes
//  1. Every estimate is made before the first pixel changes, so a field that
//     is rejected stays as it was.
//  2. The thickness histograms skip runs as long as the whole row (column):
//     those are ruling lines or an empty image, never a stroke width.
//  3. Trial pitches not longer than the peak tolerance are not tried: they
//     could step back onto the same peak and never move along the profile.
//  4. With a given number of boxes, a band without a single black column,
//     or a pitch below one pixel, is rejected as "No boxes found !". With an
//     estimated number, such a band leaves the spacing search no peak to
//     average and raises EInvalidOp (zero divided by zero).
//  5. Only 1-, 8- and 24-bit images are served, the depths of the profiles.
#include <algorithm>
#include <limits>
#include <vector>

#include "DIBUnit.h"
#include "container/PixelRow.h"
#include "platform/Runtime.h"

namespace newvcl32 {

namespace {

const char* const NoBoxes = "No boxes found !";

// Most frequent length in 1..n-1, shortest on ties; 1 when none counted.
int32_t MostFrequentLength(const std::vector<int64_t>& counts) {
  int32_t best = 1;
  int64_t bestCount = 0;
  for (size_t len = 1; len < counts.size(); ++len)
    if (counts[len] > bestCount) {
      bestCount = counts[len];
      best = int32_t(len);
    }
  return best;
}

// Black run lengths along rows (Horz) and along columns (Vert), read row by
// row in memory order; a column keeps its open run in runs[x].
template <int Bits>
void CountRuns(const TDIB& dib, uint32_t black, bool horz, bool vert, std::vector<int64_t>& hCounts,
               std::vector<int64_t>& vCounts) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::vector<int32_t> runs(vert ? size_t(w) : 0, 0);
  auto countV = [&](int32_t len) {
    if (len > 0 && len < h) ++vCounts[size_t(len)];
  };
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = dib.ScanLine(y);
    int32_t run = 0;
    for (int32_t x = 0; x < w; ++x) {
      const bool isBlack = PixelRow<Bits>::Get(row, uint32_t(x)) == black;
      if (horz) {
        if (isBlack) {
          ++run;
        } else {
          if (run > 0 && run < w) ++hCounts[size_t(run)];
          run = 0;
        }
      }
      if (vert) {
        if (isBlack) {
          ++runs[size_t(x)];
        } else {
          countV(runs[size_t(x)]);
          runs[size_t(x)] = 0;
        }
      }
    }
    if (horz && run > 0 && run < w) ++hCounts[size_t(run)];
  }
  if (vert)
    for (int32_t x = 0; x < w; ++x) countV(runs[size_t(x)]);
}

// The first index of the largest value within s - tol .. s + tol (clipped),
// s itself winning ties.
int32_t PeakNear(const int32_t* c, int32_t n, int32_t s, int64_t tol) {
  const int32_t lo = int32_t(std::max<int64_t>(0, int64_t(s) - tol));
  const int32_t hi = int32_t(std::min<int64_t>(n - 1, int64_t(s) + tol));
  int32_t best = s;
  for (int32_t x = lo; x <= hi; ++x)
    if (c[x] > c[best]) best = x;
  return best;
}

// Cleans one line of n pixels around position s: the core s - v .. s + v
// turns white, and a black stretch beside the core that ends in white within
// thick pixels of s goes with it. get/put read and write position i.
template <class Get, class Put>
void CleanAround(int64_t n, int64_t s, int64_t v, int64_t thick, uint32_t white, Get get, Put put) {
  for (int64_t i = std::max<int64_t>(0, s - v); i <= std::min(n - 1, s + v); ++i) put(i);
  const int64_t leftEnd = s - v - 1;
  for (int64_t i = leftEnd; i > std::max<int64_t>(0, s - thick); --i)
    if (get(i) == white) {
      for (int64_t j = i; j <= leftEnd; ++j) put(j);
      break;
    }
  const int64_t rightStart = std::min(n - 1, s + v + 1);
  for (int64_t i = rightStart; i < std::min(n - 1, s + thick); ++i)
    if (get(i) == white) {
      for (int64_t j = rightStart; j <= i; ++j) put(j);
      break;
    }
}

// Search of the separator pitch over the column profile c of width w.
int32_t SearchPitch(const int32_t* c, int32_t w, int32_t h, int32_t start, int32_t dpi) {
  const int32_t maxPitch = int32_t(Round(Extended(h) * 0.8L));
  const int64_t tol = std::max<int64_t>(1, Round(Extended(dpi) / 25.4L / 2 / 2));
  // A pitch within the tolerance could fall back onto the same peak forever.
  const int32_t minPitch = int32_t(std::max<int64_t>(tol + 1, Round(Extended(dpi) / 25.4L * 2.5L)));
  int64_t bestMean = 0, bestVar = std::numeric_limits<int32_t>::max();
  int32_t pitch = maxPitch;
  std::vector<int32_t> peaks;
  peaks.reserve(size_t(w));
  for (int32_t d = minPitch; d <= maxPitch; ++d) {
    peaks.clear();
    for (int64_t s = start; s < w; s += d) {
      s = PeakNear(c, w, int32_t(s), tol);
      peaks.push_back(c[s]);
    }
    // A band without black has no peak to average: the floating division
    // of zero by zero.
    if (peaks.empty()) throw EInvalidOp();
    int64_t sum = 0;
    for (int32_t p : peaks) sum += p;
    const Extended n = Extended(peaks.size());
    const int64_t mean = Round(Extended(sum) / n);
    Extended sq = 0;
    for (int32_t p : peaks) sq += Extended(mean - p) * Extended(mean - p);
    const int64_t var = Round(sq / n);
    const Extended m = Extended(mean), bm = Extended(bestMean), v = Extended(var), bv = Extended(bestVar);
    if ((mean >= bestMean && var <= bestVar) || (m >= 0.8L * bm && v <= 0.8L * bv) ||
        (0.8L * m >= bm && 0.8L * v <= bv)) {
      bestMean = mean;
      bestVar = var;
      pitch = d;
    }
  }
  return pitch;
}

}  // namespace

void TDIB::RemoveCharBoxesNew(int32_t Caselle, int32_t HorzLinesThickness, int32_t VertLineThickness,
                              TBlobList* FoundCharBoxes) {
  const int32_t w = CheckedCast<int32_t>(Width()), h = CheckedCast<int32_t>(Height());
  if (w == 0 || h == 0) throw EIntOverflow();
  const TPixelFormat format = PixelFormat();
  if (format != pf1bit && format != pf8bit && format != pf24bit)
    throw Exception("This operation require different bit per pixel bitmap !");
  const uint32_t black = uint32_t(GetBlackValue()), white = uint32_t(GetWhiteValue());

  // 1. Thicknesses: the usual width of the vertical strokes and height of
  // the horizontal ones.
  int32_t ht = HorzLinesThickness, vt = VertLineThickness;
  if (ht < 1 || vt < 1) {
    std::vector<int64_t> hCounts(size_t(w), 0), vCounts(size_t(h), 0);
    switch (format) {
      case pf1bit: CountRuns<1>(*this, black, ht < 1, vt < 1, hCounts, vCounts); break;
      case pf8bit: CountRuns<8>(*this, black, ht < 1, vt < 1, hCounts, vCounts); break;
      default: CountRuns<24>(*this, black, ht < 1, vt < 1, hCounts, vCounts); break;
    }
    if (ht < 1) ht = MostFrequentLength(hCounts);
    if (vt < 1) vt = MostFrequentLength(vCounts);
  }

  // 2. The ruling lines: the strongest row of each half.
  const PIntArray rows = CreateXHistBlack(TRect{0, 0, w - 1, h - 1}, true);
  const int32_t m = FindHistMaxValue(rows.get(), h);
  const int32_t half = h / 2;
  int32_t top = 0;
  for (int32_t y = 1; y <= half; ++y)
    if (rows[y] > rows[top]) top = y;
  if (0.3L * m > rows[top]) top = 0;
  int32_t bottom = h - 1;
  int32_t bestBottom = 0;
  for (int32_t y = half + 1; y < h; ++y)
    if (rows[y] > bestBottom) {
      bestBottom = rows[y];
      bottom = y;
    }
  if (0.3L * m > rows[bottom]) bottom = h - 1;

  // 3. The column profile between the lines.
  const TRect band{0, CheckedAdd(top, ht), w - 1, CheckedSub(bottom, ht)};
  const PIntArray cols = CreateYHistBlack(band, true);
  const int32_t* c = cols.get();
  const int32_t halfPeak = FindHistMaxValue(c, w) / 2;
  int32_t start = w;
  for (int32_t x = 0; x < w; ++x)
    if (c[x] > halfPeak) {
      start = x;
      break;
    }
  int32_t end = 0;
  for (int32_t x = w - 1; x >= 1; --x)
    if (c[x] > halfPeak) {
      end = x;
      break;
    }

  // 4. The pitch and the number of boxes.
  int32_t pitch;
  if (Caselle >= 1) {
    if (start >= w) throw Exception(NoBoxes);
    pitch = CheckedCast<int32_t>(Round(Extended(int64_t(end) - start) / Caselle));
  } else {
    pitch = SearchPitch(c, w, h, start, XResolution());
    Caselle = CheckedCast<int32_t>((int64_t(w) - start) / pitch);
  }
  if (Caselle == 0 || pitch < 1) throw Exception(NoBoxes);

  // 5. The separators, over the whole height.
  auto rowPixel = [this](int32_t y) {
    return [this, y](int64_t i) { return uint32_t(GetPixelValue(int32_t(i), y)); };
  };
  const int64_t tol = Round(Extended(pitch) / 10);
  const int64_t v = Round(Extended(ht) * 0.5L);
  int64_t s = start;
  for (int32_t k = 0; k <= Caselle; ++k) {
    s = PeakNear(c, w, int32_t(s), tol);
    if (FoundCharBoxes && k < Caselle)
      FoundCharBoxes->AddRect(TRect{int32_t(s), top + 1, CheckedCast<int32_t>(s + pitch - 1), bottom - 1}, 0, 0,
                              0, 0, 0);
    for (int32_t y = 0; y < h; ++y)
      CleanAround(w, s, v, ht, white, rowPixel(y), [this, y, white](int64_t i) {
        SetPixelValue(int32_t(i), y, int32_t(white));
      });
    s += pitch;
    if (s > w - 1) break;
  }

  // 6. The ruling lines, over the whole width.
  const int64_t vv = Round(Extended(vt) * 0.5L);
  for (int32_t line : {top, bottom})
    for (int32_t x = 0; x < w; ++x)
      CleanAround(
          h, line, vv, vt, white, [this, x](int64_t i) { return uint32_t(GetPixelValue(x, int32_t(i))); },
          [this, x, white](int64_t i) { SetPixelValue(x, int32_t(i), int32_t(white)); });
}

}  // namespace newvcl32
