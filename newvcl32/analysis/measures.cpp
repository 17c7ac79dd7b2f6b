// Brightness, contrast, focus and variance measures.
//
//   TDIB::CalcFocus                          largest neighbour step, percent
//                                            of the tonal range
//   TDIB::CalcContrastCMSLOnArea, CalcContrastCMSLOnImage
//                                            squared sums of neighbour differences
//   TDIB::CalcRowVariance, CalcColVariance   sample variance of a run of pixels
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// Takes up to k pixels from a histogram, darkest (from level 0 up) or
// brightest (from 255 down) first, removing them from it; adds the levels
// taken to sum and their number to n. A later walk on the same histogram
// sees only what is left.
template <class Histo>
void TakeDarkest(Histo& hist, int64_t k, int64_t& sum, int64_t& n) {
  for (int level = 0; level < 256 && k > 0; ++level) {
    const int64_t take = std::min<int64_t>(hist[level], k);
    if (take <= 0) continue;
    hist[level] -= take;
    k -= take;
    n += take;
    sum += take * level;
  }
}

template <class Histo>
void TakeBrightest(Histo& hist, int64_t k, int64_t& sum, int64_t& n) {
  for (int level = 255; level >= 0 && k > 0; --level) {
    const int64_t take = std::min<int64_t>(hist[level], k);
    if (take <= 0) continue;
    hist[level] -= take;
    k -= take;
    n += take;
    sum += take * level;
  }
}

double MeanOf(int64_t sum, int64_t n) { return double(Extended(sum) / Extended(std::max<int64_t>(n, 1))); }

}  // namespace

// CalcFocus
//   pf8bit only ("This operation requires 8 bits images !"); at least 2 x 2
//   (else EIntOverflow). The pixels that have a right and a lower neighbour
//   give M, the largest step to either neighbour, and the spread C between
//   the mean of their 64 brightest and their 64 darkest levels; the result is
//   100 x M / C. A page of one level (C = 0) raises the floating-point error.
double TDIB::CalcFocus() const {
  if (PixelFormat() != pf8bit) throw Exception("This operation requires 8 bits images !");
  const uint32_t w = Width(), h = Height();
  if (w < 2 || h < 2) throw EIntOverflow();
  int64_t hist[256] = {};
  int maxStep = 0;
  for (uint32_t y = 0; y + 1 < h; ++y) {
    const uint8_t* row = ScanLine(int32_t(y));
    const uint8_t* below = ScanLine(int32_t(y + 1));
    for (uint32_t x = 0; x + 1 < w; ++x) {
      const int p = row[x];
      ++hist[p];
      maxStep = std::max({maxStep, std::abs(p - row[x + 1]), std::abs(p - below[x])});
    }
  }
  int64_t sumDark = 0, nDark = 0, sumBright = 0, nBright = 0;
  TakeDarkest(hist, 64, sumDark, nDark);
  TakeBrightest(hist, 64, sumBright, nBright);
  const double spread = MeanOf(sumBright, nBright) - MeanOf(sumDark, nDark);
  return double(FDiv(Extended(maxStep), Extended(spread) * 0.01L));
}

// CalcContrastCMSLOnArea
//   Any depth; r (inclusive) must lie inside the image and hold a pixel, else
//   "Invalid rect !". Per pixel s = the sum of |p - q| over the 4 direct
//   neighbours q, a neighbour outside r counting as p; the result is the mean
//   of s^2 over r (pixel values squared).
double TDIB::CalcContrastCMSLOnArea(const TRect& r) const {
  const int64_t w = Width(), h = Height();
  if (r.Left < 0 || r.Top < 0 || r.Right < r.Left || r.Bottom < r.Top || r.Right >= w || r.Bottom >= h)
    throw Exception("Invalid rect !");
  int64_t total = 0;
  DispatchBitCount(BitCount(), [&](auto px) {
    for (int32_t y = r.Top; y <= r.Bottom; ++y) {
      const uint8_t* row = ScanLine(y);
      const uint8_t* up = y > r.Top ? ScanLine(y - 1) : row;
      const uint8_t* down = y < r.Bottom ? ScanLine(y + 1) : row;
      for (int32_t x = r.Left; x <= r.Right; ++x) {
        const uint32_t ux = uint32_t(x);
        const int64_t p = px.Get(row, ux);
        int64_t s = std::abs(p - int64_t(px.Get(up, ux))) + std::abs(p - int64_t(px.Get(down, ux)));
        if (x > r.Left) s += std::abs(p - int64_t(px.Get(row, ux - 1)));
        if (x < r.Right) s += std::abs(p - int64_t(px.Get(row, ux + 1)));
        total = CheckedAdd(total, CheckedMul(s, s));
      }
    }
  });
  const int64_t area = (int64_t(r.Right) - r.Left + 1) * (int64_t(r.Bottom) - r.Top + 1);
  return double(Extended(total) / Extended(area));
}

// CalcContrastCMSLOnImage
//   Rates windows of AreaPercent percent of the width and height (at least
//   3 x 3), overlapping by half, cut at the image edges; returns the highest
//   rating (0 for an image without pixels). The first window rated highest
//   and the first rated lowest go to MaxContrastedArea and MinContrastedArea
//   when given.
double TDIB::CalcContrastCMSLOnImage(double AreaPercent, TRect* MinContrastedArea, TRect* MaxContrastedArea) const {
  const int32_t w = CheckedCast<int32_t>(Width()), h = CheckedCast<int32_t>(Height());
  int64_t aw = Round(Extended(w) * AreaPercent / 100);
  int64_t ah = Round(Extended(AreaPercent) * h / 100);
  if (aw < 3) aw = 3;
  if (ah < 3) ah = 3;
  const int64_t stepX = aw / 2, stepY = ah / 2;
  double best = 0, lowest = 2147483647.0;
  for (int64_t x = 0; x < w; x += stepX) {
    for (int64_t y = 0; y < h; y += stepY) {
      const TRect window = Rect(int32_t(x), int32_t(y), int32_t(std::min<int64_t>(x + aw - 1, w - 1)),
                                int32_t(std::min<int64_t>(y + ah - 1, h - 1)));
      const double rating = CalcContrastCMSLOnArea(window);
      if (rating > best) {
        best = rating;
        if (MaxContrastedArea) *MaxContrastedArea = window;
      }
      if (rating < lowest) {
        lowest = rating;
        if (MinContrastedArea) *MinContrastedArea = window;
      }
    }
  }
  return best;
}

namespace {

// Sample variance of pixel values; fewer than 2 values raise the
// floating-point error (0 / 0 or x / 0).
double SampleVariance(const std::vector<double>& v) {
  Extended sum = 0;
  for (double d : v) sum += d;
  const double mean = double(FDiv(sum, Extended(v.size())));
  Extended sq = 0;
  for (double d : v) sq += (Extended(d) - mean) * (Extended(d) - mean);
  return double(FDiv(sq, Extended(v.size()) - 1));
}

}  // namespace

// CalcRowVariance / CalcColVariance
//   Any depth; the run (inclusive) is clamped to the image; the row or
//   column must lie inside it (else ERangeError). The sample variance of the
//   pixel values; a run of fewer than 2 pixels raises the floating-point
//   error.
double TDIB::CalcRowVariance(int32_t Y, int32_t XStart, int32_t XEnd) const {
  const int64_t w = Width();
  if (Y < 0 || Y >= int64_t(Height())) throw ERangeError();
  const int64_t from = std::clamp<int64_t>(XStart, 0, w - 1), to = std::clamp<int64_t>(XEnd, 0, w - 1);
  std::vector<double> values;
  DispatchBitCount(BitCount(), [&](auto px) {
    const uint8_t* row = ScanLine(Y);
    for (int64_t x = from; x <= to; ++x) values.push_back(double(px.Get(row, uint32_t(x))));
  });
  return SampleVariance(values);
}

double TDIB::CalcColVariance(int32_t X, int32_t YStart, int32_t YEnd) const {
  const int64_t h = Height();
  if (X < 0 || X >= int64_t(Width())) throw ERangeError();
  const int64_t from = std::clamp<int64_t>(YStart, 0, h - 1), to = std::clamp<int64_t>(YEnd, 0, h - 1);
  std::vector<double> values;
  DispatchBitCount(BitCount(), [&](auto px) {
    for (int64_t y = from; y <= to; ++y) values.push_back(double(px.Get(ScanLine(int32_t(y)), uint32_t(X))));
  });
  return SampleVariance(values);
}

}  // namespace newvcl32
