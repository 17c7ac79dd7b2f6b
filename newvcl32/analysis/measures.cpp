// Tone, focus and variance measures.
//
//   TDIB::CalcBrightness                     mean gray level
//   TDIB::CalcContrastAndBrightnessOnChecks  the cheque tone measure (percent)
//   TDIB::CalcFocus                          largest neighbour step, percent
//                                            of the tonal range
//   TDIB::CalcVariance                       gray variance
//   TDIB::CalcRowVariance, CalcColVariance   sample variance of a run of pixels
#include <smmintrin.h>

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

int32_t PixelCount(const TDIB& dib) {
  return CheckedMul(CheckedCast<int32_t>(dib.Width()), CheckedCast<int32_t>(dib.Height()));
}

double MeanOf(int64_t sum, int64_t n) { return double(Extended(sum) / Extended(std::max<int64_t>(n, 1))); }

}  // namespace

// CalcBrightness
//   Any format with a gray histogram. With a palette of 1 to 256 entries the
//   histogram bins are weighted by the red component of the entry of the same
//   index, otherwise by the bin's level. Divides by Width x Height.
double TDIB::CalcBrightness() const {
  const THistoValues h = CalcHisto(0, 0, 0, 0, gcWeighed);
  int64_t sum = 0;
  const int32_t colors = Colors();
  if (colors >= 1 && colors <= 256 && Palette() != nullptr) {
    for (int32_t k = 0; k < colors; ++k) sum = CheckedAdd(sum, CheckedMul<int64_t>(h[k], Palette()[k].rgbRed));
  } else {
    for (int32_t i = 0; i < 256; ++i) sum = CheckedAdd(sum, CheckedMul<int64_t>(h[i], i));
  }
  return double(FDiv(Extended(sum), Extended(PixelCount(*this))));
}

// CalcContrastAndBrightnessOnChecks
//   The brightest 80 % of the pixels give the paper's level (Brightness, in
//   percent of 255); the darkest 20 % of what remains the ink's, and their
//   distance is Contrast. A side that takes no pixel counts as level 0.
void TDIB::CalcContrastAndBrightnessOnChecks(double& Brightness, double& Contrast) const {
  THistoValues h = CalcHisto(0, 0, 0, 0, gcWeighed);
  const int32_t n = PixelCount(*this);
  int64_t sumBright = 0, nBright = 0, sumDark = 0, nDark = 0;
  TakeBrightest(h, Round(Extended(n) * 0.8L), sumBright, nBright);
  TakeDarkest(h, Round(Extended(n) * 0.2L), sumDark, nDark);
  const double meanBright = MeanOf(sumBright, nBright);
  const double meanDark = MeanOf(sumDark, nDark);
  Brightness = double(Extended(meanBright) * 100 / 255);
  Contrast = double((Extended(meanBright) - meanDark) * 100 / 255);
}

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
  // Four histograms taken in turn, so that runs of one level (paper) do not
  // wait on their own count; steps sixteen pixels at a time, |a - b| of
  // bytes being (a -sat b) | (b -sat a).
  uint64_t counts[4][256] = {};
  __m128i steps = _mm_setzero_si128();
  int maxStep = 0;
  for (uint32_t y = 0; y + 1 < h; ++y) {
    const uint8_t* row = ScanLine(int32_t(y));
    const uint8_t* below = ScanLine(int32_t(y + 1));
    uint32_t x = 0;
    for (; x + 17 <= w; x += 16) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x + 1));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
      const __m128i toRight = _mm_or_si128(_mm_subs_epu8(p, r), _mm_subs_epu8(r, p));
      const __m128i toBelow = _mm_or_si128(_mm_subs_epu8(p, b), _mm_subs_epu8(b, p));
      steps = _mm_max_epu8(steps, _mm_max_epu8(toRight, toBelow));
      for (uint32_t k = 0; k < 16; k += 4) {
        ++counts[0][row[x + k]];
        ++counts[1][row[x + k + 1]];
        ++counts[2][row[x + k + 2]];
        ++counts[3][row[x + k + 3]];
      }
    }
    for (; x + 1 < w; ++x) {
      const int p = row[x];
      ++counts[0][p];
      maxStep = std::max({maxStep, std::abs(p - row[x + 1]), std::abs(p - below[x])});
    }
  }
  alignas(16) uint8_t lanes[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), steps);
  for (uint8_t s : lanes) maxStep = std::max<int>(maxStep, s);
  int64_t hist[256];
  for (size_t i = 0; i < 256; ++i) hist[i] = int64_t(counts[0][i] + counts[1][i] + counts[2][i] + counts[3][i]);
  int64_t sumDark = 0, nDark = 0, sumBright = 0, nBright = 0;
  TakeDarkest(hist, 64, sumDark, nDark);
  TakeBrightest(hist, 64, sumBright, nBright);
  const double spread = MeanOf(sumBright, nBright) - MeanOf(sumDark, nDark);
  return double(FDiv(Extended(maxStep), Extended(spread) * 0.01L));
}

// CalcVariance
//   The population variance of the gray histogram; each level's term is
//   rounded to an integer before summing. Divides by Width x Height.
double TDIB::CalcVariance() const {
  const THistoValues h = CalcHisto(0, 0, 0, 0, gcWeighed);
  const int32_t n = PixelCount(*this);
  int64_t moment = 0;
  for (int32_t i = 0; i < 256; ++i) moment = CheckedAdd(moment, CheckedMul<int64_t>(i, h[i]));
  const double mean = double(FDiv(Extended(moment), Extended(n)));
  int64_t sum = 0;
  for (int32_t i = 0; i < 256; ++i) {
    const Extended dev = Extended(i) - mean;
    sum = CheckedAdd(sum, Round(dev * dev * Extended(h[i])));
  }
  return double(FDiv(Extended(sum), Extended(n)));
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
//   pixel values; a run of fewer than 2 pixels (also an empty one, or any run
//   of an image without columns or rows) raises the floating-point error.
double TDIB::CalcRowVariance(int32_t Y, int32_t XStart, int32_t XEnd) const {
  const int64_t w = Width();
  if (Y < 0 || Y >= int64_t(Height())) throw ERangeError();
  std::vector<double> values;
  if (w == 0) return SampleVariance(values);  // no column to clamp the run to
  const int64_t from = std::clamp<int64_t>(XStart, 0, w - 1), to = std::clamp<int64_t>(XEnd, 0, w - 1);
  DispatchBitCount(BitCount(), [&](auto px) {
    const uint8_t* row = ScanLine(Y);
    for (int64_t x = from; x <= to; ++x) values.push_back(double(px.Get(row, uint32_t(x))));
  });
  return SampleVariance(values);
}

double TDIB::CalcColVariance(int32_t X, int32_t YStart, int32_t YEnd) const {
  const int64_t h = Height();
  if (X < 0 || X >= int64_t(Width())) throw ERangeError();
  std::vector<double> values;
  if (h == 0) return SampleVariance(values);  // no row to clamp the run to
  const int64_t from = std::clamp<int64_t>(YStart, 0, h - 1), to = std::clamp<int64_t>(YEnd, 0, h - 1);
  DispatchBitCount(BitCount(), [&](auto px) {
    for (int64_t y = from; y <= to; ++y) values.push_back(double(px.Get(ScanLine(int32_t(y)), uint32_t(X))));
  });
  return SampleVariance(values);
}

}  // namespace newvcl32
