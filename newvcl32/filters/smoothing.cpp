// Smoothing and sharpening of 8-bit and 24-bit images, in place.
//
//   MeanFilter, MeanFilter8Bit, MeanFilter24Bit   clipped box mean
//   HighPass, HighPass8Bit                        p - box mean + Normalizer
//   MakeGaussianWeights                           the Gaussian's truncated weight table
//   GaussianBlur                                  separable, truncated Gaussian
//   GaussianHighPass                              p - blurred p + Normalizer
//   Sharpen, GaussianSharpen                      p + half the high-pass
//   Demean                                        fixed 3x3 sharpening kernel
//
// Notes
//  1. The box means are the library's (CalcMeanArea8Bit, CalcMeanArea24Bit):
//     running column sums, so the cost does not grow with the window.
//  2. The Gaussian keeps its weights and its accumulator in single
//     precision, the accumulator rounded after every tap; its tail is cut
//     where the dropped weight reaches 1/510, half a level of 255. The
//     single-precision sum of a uniform line can fall just below the level
//     and is truncated, so each pass may take a flat area one level darker.
//  3. The high-pass and sharpening steps are the byte arithmetic of
//     filters/arithmetic.cpp (AddSub, AddAvg) against a filtered duplicate.
//     A format that the filter leaves alone is left alone by the high-pass
//     and the sharpening built on it too, rather than being combined with an
//     unfiltered copy of itself.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "filters/GaussianWeights.h"
#include "filters/SlidingWindow.h"

namespace newvcl32 {

namespace {

constexpr int kMaxTaps = TGaussianWeights::MaxTaps;
using GaussianTable = TGaussianWeights;

// One tap of the blur over a run of samples: acc[i] takes src[i] x weight,
// rounded to single precision after the addition. The product of a byte and
// a single is exact in double precision, so the sum is rounded once to
// double and once to single, lane by lane alike (SSE2, the x86-64 base).
inline void AddTap(float* acc, const uint8_t* src, size_t count, float weight) {
  const double wd = weight;
  const __m128d w = _mm_set1_pd(wd);
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    int32_t four;
    std::memcpy(&four, src + i, sizeof four);
    const __m128i ints = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
    const __m128 a = _mm_loadu_ps(acc + i);
    const __m128d lo = _mm_add_pd(_mm_cvtps_pd(a), _mm_mul_pd(_mm_cvtepi32_pd(ints), w));
    const __m128d hi = _mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(a, a)),
                                  _mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(ints, 0x0E)), w));
    _mm_storeu_ps(acc + i, _mm_movelh_ps(_mm_cvtpd_ps(lo), _mm_cvtpd_ps(hi)));
  }
  for (; i < count; ++i) acc[i] = float(double(acc[i]) + double(src[i]) * wd);
}

// Truncated toward zero inside 0..255, else the nearer end.
inline void StoreBlurred(const float* acc, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const float a = acc[i];
    out[i] = a > 255.0f ? uint8_t(255) : a < 0.0f ? uint8_t(0) : uint8_t(a);
  }
}

// Rows first, then columns. Each pass computes its outputs from the
// unblurred line, taps from -Size upward, and the taps run over whole rows
// so that the samples of a row are summed side by side:
//  - a row of n pixels is copied with Size copies of its end pixels on each
//    side, so tap k of sample j reads the copy at j - k + Size;
//  - the columns read a window of 2 Size + 1 row copies, rows beyond the
//    image repeating the first and last row, and tap k of row y reads the
//    copy of row y - k.
template <int C>
void Blur(TDIB& dib, const GaussianTable& g) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height()), size = g.Size;
  const size_t rowBytes = size_t(w) * C;
  std::vector<float> acc(rowBytes);

  std::vector<uint8_t> padded((size_t(w) + 2 * size_t(size)) * C);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = dib.ScanLine(y);
    for (int32_t i = -size; i < w + size; ++i)
      std::copy_n(row + size_t(std::clamp(i, 0, w - 1)) * C, C, padded.data() + size_t(i + size) * C);
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = -size; k <= size; ++k) AddTap(acc.data(), padded.data() + size_t(size - k) * C, rowBytes, g.Weight(k));
    StoreBlurred(acc.data(), row, rowBytes);
  }

  SlidingWindow<C> window(dib, 0, 2 * size + 1, size);
  for (int32_t y = 0; y < h; ++y) {
    window.MoveTo(y);
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (int k = -size; k <= size; ++k) AddTap(acc.data(), window.Row(size - k), rowBytes, g.Weight(k));
    StoreBlurred(acc.data(), dib.ScanLine(y), rowBytes);
  }
}

bool GaussianFormat(const TDIB& dib) { return dib.PixelFormat() == pf8bit || dib.PixelFormat() == pf24bit; }

}  // namespace

// ---- Weight table -------------------------------------------------------------

TGaussianWeights MakeGaussianWeights(int32_t Radius) {
  TGaussianWeights g;
  const double r = double(Radius);
  for (int k = -kMaxTaps; k <= kMaxTaps; ++k) {
    const double t = FDiv(double(k), r);
    g.Weights[size_t(k + kMaxTaps)] = float(std::exp(-Extended(t) * t / 2));
  }
  double sum = 0;
  for (float w : g.Weights) sum += w;
  for (float& w : g.Weights) w = float(Extended(w) / sum);

  // Drop the outer taps, in pairs, while the weight dropped so far stays
  // below the tolerance; the pair that reaches it goes too.
  constexpr double kTolerance = 1.0 / (2 * 255);
  int32_t size = kMaxTaps;
  double tail = 0;
  while (tail < kTolerance && size > 1) {
    tail += 2.0 * g.Weight(size);
    --size;
  }
  g.Size = size;

  double kept = 0;
  for (int k = -size; k <= size; ++k) kept += g.Weight(k);
  for (int k = -size; k <= size; ++k) g.Weights[size_t(k + kMaxTaps)] = float(Extended(g.Weight(k)) / kept);
  return g;
}

// ---- Box mean and high-pass -------------------------------------------------

void TDIB::MeanFilter(int32_t HSize, int32_t VSize) {
  if (PixelFormat() == pf8bit) MeanFilter8Bit(HSize, VSize);
  else if (PixelFormat() == pf24bit) MeanFilter24Bit(HSize, VSize);
}

// The box mean reads its source from a copy when it writes into it.
void TDIB::MeanFilter8Bit(int32_t HSize, int32_t VSize) { CalcMeanArea8Bit(*this, HSize, VSize); }

void TDIB::MeanFilter24Bit(int32_t HSize, int32_t VSize) { CalcMeanArea24Bit(*this, HSize, VSize); }

void TDIB::HighPass(int32_t HSize, int32_t VSize, int32_t Normalizer) {
  if (PixelFormat() == pf8bit) HighPass8Bit(HSize, VSize, Normalizer);
}

void TDIB::HighPass8Bit(int32_t HSize, int32_t VSize, int32_t Normalizer) {
  auto means = Duplicate();
  CalcMeanArea8Bit(*means, HSize, VSize);
  AddSub(*means, Normalizer);
}

// ---- Gaussian -----------------------------------------------------------------

void TDIB::GaussianBlur(int32_t Radius) {
  const GaussianTable g = MakeGaussianWeights(Radius);
  if (!GaussianFormat(*this)) return;
  if (Width() == 0 || Height() == 0) throw EIntOverflow();
  if (PixelFormat() == pf8bit) Blur<1>(*this, g);
  else Blur<3>(*this, g);
}

void TDIB::GaussianHighPass(int32_t Radius, int32_t Normalizer) {
  if (!GaussianFormat(*this)) {
    MakeGaussianWeights(Radius);  // a Radius of 0 is refused whatever the format
    return;
  }
  auto blurred = Duplicate();
  blurred->GaussianBlur(Radius);
  AddSub(*blurred, Normalizer);
}

// ---- Sharpening -----------------------------------------------------------------

// p + (h - 127) div 2 with h the high-pass at 127: half of p - blurred p.
void TDIB::GaussianSharpen(int32_t Radius) {
  if (!GaussianFormat(*this)) {
    MakeGaussianWeights(Radius);
    return;
  }
  auto high = Duplicate();
  high->GaussianHighPass(Radius, 127);
  AddAvg(*high, -127);
}

void TDIB::Sharpen(int32_t HSize, int32_t VSize) {
  if (PixelFormat() != pf8bit) return;
  auto high = Duplicate();
  high->HighPass(HSize, VSize, 127);
  AddAvg(*high, -127);
}

// 9 x p less the eight neighbours; the sizes are kept for callers that pass
// a window and do not change the result.
void TDIB::Demean(int32_t HSize, int32_t VSize) {
  (void)HSize;
  (void)VSize;
  TKernel kernel;
  CreateKernel(kernel, 3, 3, 0);
  SetKernel3x3(kernel, -1, -1, -1, -1, 9, -1, -1, -1, -1);
  Convolve(kernel, 1.0, 0.0, false);
  FreeKernel(kernel);
}

}  // namespace newvcl32
