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
//     and is truncated, so a flat area may come out one level darker.
//  3. The high-pass and sharpening steps are the byte arithmetic of
//     filters/arithmetic.cpp (AddSub, AddAvg) against a filtered duplicate.
//     A format that the filter leaves alone is left alone by the high-pass
//     and the sharpening built on it too, rather than being combined with an
//     unfiltered copy of itself.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"
#include "filters/GaussianWeights.h"

namespace newvcl32 {

namespace {

constexpr int kMaxTaps = TGaussianWeights::MaxTaps;
using GaussianTable = TGaussianWeights;

// Blurs n pixels of C bytes, `step` bytes apart, in place. `padded` and
// `out` are scratch lines the caller allocates once: the line is copied into
// `padded` with Size copies of its end pixels on each side, so the tap at
// i = j - k clamped to the line is a plain index.
template <int C>
void BlurLine(uint8_t* line, size_t step, int32_t n, const GaussianTable& g, std::vector<uint8_t>& padded,
              std::vector<uint8_t>& out) {
  const int32_t size = g.Size;
  padded.resize((size_t(n) + 2 * size_t(size)) * C);
  out.resize(size_t(n) * C);
  for (int32_t i = -size; i < n + size; ++i) {
    const uint8_t* p = line + size_t(std::clamp(i, 0, n - 1)) * step;
    for (int c = 0; c < C; ++c) padded[size_t(i + size) * C + c] = p[c];
  }
  std::array<float, 2 * kMaxTaps + 1> w{};
  for (int k = -size; k <= size; ++k) w[size_t(k + size)] = g.Weight(k);
  for (int32_t j = 0; j < n; ++j) {
    // Tap k reads padded index (j - k) + size; k runs upward.
    const uint8_t* base = padded.data() + size_t(j + 2 * size) * C;
    for (int c = 0; c < C; ++c) {
      float acc = 0;
      for (int k = -size; k <= size; ++k)
        acc = float(double(acc) + double(base[c - ptrdiff_t(k + size) * C]) * double(w[size_t(k + size)]));
      out[size_t(j) * C + c] = acc > 255.0f ? uint8_t(255) : acc < 0.0f ? uint8_t(0) : uint8_t(acc);
    }
  }
  for (int32_t j = 0; j < n; ++j)
    for (int c = 0; c < C; ++c) line[size_t(j) * step + c] = out[size_t(j) * C + c];
}

// Rows first, then columns; each column is gathered into a buffer, blurred
// and put back.
template <int C>
void Blur(TDIB& dib, const GaussianTable& g) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  std::vector<uint8_t> padded, out;
  for (int32_t y = 0; y < h; ++y) BlurLine<C>(dib.ScanLine(y), C, w, g, padded, out);
  std::vector<uint8_t> column(size_t(h) * C);
  for (int32_t x = 0; x < w; ++x) {
    for (int32_t y = 0; y < h; ++y)
      for (int c = 0; c < C; ++c) column[size_t(y) * C + c] = dib.ScanLine(y)[size_t(x) * C + c];
    BlurLine<C>(column.data(), C, h, g, padded, out);
    for (int32_t y = 0; y < h; ++y)
      for (int c = 0; c < C; ++c) dib.ScanLine(y)[size_t(x) * C + c] = column[size_t(y) * C + c];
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
