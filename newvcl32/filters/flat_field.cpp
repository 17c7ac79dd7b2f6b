// Corrections of an image against smooth versions of itself.
//
//   FlatFielding             each sample divided by a white reference (given,
//                            or estimated from the page), optionally offset by
//                            a dark frame, scaled by a normaliser
//   UnsharpMaskingNonLinear  contrast stretch, then an edge signal from the
//                            blurred self-product added back (8-bit)
//
// Notes
//  1. The reference checks run before any change: a failing call leaves the
//     image as it was.
//  2. Without a dark frame the correction is byte-wise (AddDiv), so a 24-bit
//     image is corrected channel by channel. With one it goes through the
//     colour accessors, which for palette images means the nearest palette
//     entry per pixel.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

constexpr const char* kSameDepth = "This operation requires same bit per pixel bitmap !";

void RequireSameLayout(const TDIB& dib, const TDIB& reference) {
  if (dib.PixelFormat() != reference.PixelFormat()) throw Exception(kSameDepth);
  if (dib.UsedBytesPerLine() != reference.UsedBytesPerLine()) throw Exception(kSameSize);
  if (dib.Height() != reference.Height()) throw Exception(kSameSize);
}

// A white reference from the page itself: the ink (below the Otsu level)
// replaced by the background colour, then smoothed over about a millimetre
// so that only the slow illumination remains.
std::unique_ptr<TDIB> EstimatedWhite(const TDIB& dib) {
  auto w = dib.Duplicate();
  w->SetPixelFormat(pf8bit);
  const int32_t g = w->GetBackGroundColor();
  const int32_t t = OtsuThreshold(w->CalcHisto(0, 0, 0, 0, gcWeighed), 0);
  TGrayLut lut{};
  for (int32_t i = 0; i < 256; ++i) lut[size_t(i)] = uint8_t(i < t ? g : i);
  w->ApplyLUT(lut);
  const int32_t h = std::max<int32_t>(3, int32_t(Round(Extended(w->XResolution()) / 25.4L)));
  const int32_t v = std::max<int32_t>(3, int32_t(Round(Extended(w->YResolution()) / 25.4L)));
  w->MeanFilter(h, v);
  w->MedianFilter(3, 3, 0);
  return w;
}

template <class F>
void ForEachPixelXY(const TDIB& dib, F f) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  if (w == 0 || h == 0) throw EIntOverflow();
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) f(x, y);
}

struct TChannelNormalisers {
  std::array<int32_t, 3> n{255, 255, 255};  // blue, green, red
  int32_t Mean() const { return int32_t(Round(Extended(n[0] + n[1] + n[2]) / 3)); }
};

// Per channel: the mean of what the references let through, at least 127;
// with nothing counted, 255.
TChannelNormalisers AutomaticNormalisers(const TDIB& dib, const TDIB& white, const TDIB* black) {
  std::array<int64_t, 3> sum{};
  int64_t count = 0;
  ForEachPixelXY(dib, [&](int32_t x, int32_t y) {
    const RGBQUAD w = white.GetPixelRGB(x, y);
    if (black) {
      const RGBQUAD b = black->GetPixelRGB(x, y);
      sum[0] += int32_t(w.rgbBlue) - b.rgbBlue;
      sum[1] += int32_t(w.rgbGreen) - b.rgbGreen;
      sum[2] += int32_t(w.rgbRed) - b.rgbRed;
      ++count;
    } else if (int32_t(w.rgbRed) + w.rgbGreen + w.rgbBlue > 384) {
      sum[0] += w.rgbBlue;
      sum[1] += w.rgbGreen;
      sum[2] += w.rgbRed;
      ++count;
    }
  });
  TChannelNormalisers result;
  if (count == 0) return result;
  for (size_t c = 0; c < 3; ++c) result.n[c] = std::max<int32_t>(127, int32_t(sum[c] / count));
  return result;
}

uint8_t Corrected(int32_t s, int32_t w, int32_t b, int32_t n) {
  if (w - b <= 0) return 255;
  return uint8_t(std::clamp<int64_t>(Round(Extended((s - b) * n) / (w - b)), 0, 255));
}

}  // namespace

void TDIB::FlatFielding(const TDIB* WhiteBack, const TDIB* BlackBack, int32_t Normalizer) {
  std::unique_ptr<TDIB> estimate;
  if (!WhiteBack) {
    if (Width() == 0 || Height() == 0) throw EIntOverflow();
    estimate = EstimatedWhite(*this);
    WhiteBack = estimate.get();
  }
  const TDIB& white = *WhiteBack;
  RequireSameLayout(*this, white);
  if (BlackBack) RequireSameLayout(*this, *BlackBack);

  TChannelNormalisers n;
  int32_t scalar = Normalizer;
  if (Normalizer >= 0) {
    n.n.fill(Normalizer & 0xFF);
  } else {
    n = AutomaticNormalisers(*this, white, BlackBack);
    scalar = n.Mean();
  }

  if (!BlackBack) {
    AddDiv(white, scalar);
    return;
  }
  const TDIB& black = *BlackBack;
  ForEachPixelXY(*this, [&](int32_t x, int32_t y) {
    const RGBQUAD w = white.GetPixelRGB(x, y), b = black.GetPixelRGB(x, y), s = GetPixelRGB(x, y);
    RGBQUAD out{};
    out.rgbBlue = Corrected(s.rgbBlue, w.rgbBlue, b.rgbBlue, n.n[0]);
    out.rgbGreen = Corrected(s.rgbGreen, w.rgbGreen, b.rgbGreen, n.n[1]);
    out.rgbRed = Corrected(s.rgbRed, w.rgbRed, b.rgbRed, n.n[2]);
    SetPixelRGB(x, y, out);
  });
}

namespace {

TKernel Gaussian5x5() {
  static constexpr int32_t kRows[5][5] = {
      {1, 4, 7, 4, 1}, {4, 16, 26, 16, 4}, {7, 26, 41, 26, 7}, {4, 16, 26, 16, 4}, {1, 4, 7, 4, 1}};
  TKernel k;
  CreateKernel(k, 5, 5, 0);
  for (size_t x = 0; x < 5; ++x)
    for (size_t y = 0; y < 5; ++y) k.Values[x][y] = kRows[y][x];
  return k;
}

TKernel Laplacian3x3() {
  TKernel k;
  CreateKernel(k, 3, 3, 0);
  SetKernel3x3(k, 1, 1, 1, 1, -8, 1, 1, 1, 1);
  return k;
}

}  // namespace

// The stretched image times its own blur, blurred again, gives a soft
// version of the page in which dark detail is deepened; its Laplacian
// (biased to 128) is the edge signal added back to the original bytes.
void TDIB::UnsharpMaskingNonLinear(int32_t A, int32_t B) {
  // The stretch writes one byte of S per used byte of the image: only an
  // 8-bit image has as many bytes per row as S.
  const uint32_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  RequireBitCount(*this, 8);
  TDIB s;
  s.New(int32_t(w), int32_t(h), pf8bit, 0, 0);
  const Extended range = Extended(B) - A;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = ScanLine(int32_t(y));
    uint8_t* out = s.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < w; ++x)
      out[x] = uint8_t(std::clamp<int64_t>(Round(FDiv<Extended>(Extended(row[x]) - A, range) * 255), 0, 255));
  }
  TKernel gauss = Gaussian5x5();
  auto g = s.Duplicate();
  g->Convolve(gauss, 273, 0, false);
  s.AddMul(*g, 255);
  g.reset();
  s.Convolve(gauss, 273, 0, false);
  FreeKernel(gauss);
  TKernel laplace = Laplacian3x3();
  s.Convolve(laplace, 1, 128, false);
  FreeKernel(laplace);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = ScanLine(int32_t(y));
    const uint8_t* edge = s.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < w; ++x) row[x] = uint8_t(std::clamp<int32_t>(int32_t(row[x]) + edge[x] - 128, 0, 255));
  }
}

}  // namespace newvcl32
