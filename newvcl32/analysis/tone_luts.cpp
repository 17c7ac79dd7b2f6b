// Tone look-up tables and contrast correction.
//
//   TDIB::CalcStretchContrastLUT, StretchContrast    cut sparse histogram ends, stretch the rest
//   TDIB::CalcContrastLUT1, CalcContrastLUT2,        clip both ends / scale around gray 127
//        ChangeContrast
//   TDIB::CalcBrightnessLUT, ChangeBrigthness        scale every level (black stays black)
//   TDIB::CalcBrightnessLUTOnLUT                     the same scale after a given table
//   TDIB::CalcGammaLUT, ChangeGamma                  level^(1 / Gamma)
//   TDIB::CalcEqualizeContrastLUT, EqualizeContrast  the cumulative histogram
//   TDIB::AutoContrast                               stretch between two percentiles
//   TDIB::AutoContrastMultiChannel                   AutoContrast per colour channel
//   TDIB::AutoWhiteBalance                           half stretch, half centring, per plane
//
// Every table has 256 entries limited to 0..255; histograms are the gcWeighed
// gray histogram of the whole image. The tables are applied with ApplyLUT,
// which maps every pixel byte (each nibble of a 4-bit image).
#include <algorithm>
#include <cmath>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

uint8_t ClampLevel(int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); }

THistoValues WholeHisto(const TDIB& Dib) { return Dib.CalcHisto(0, 0, 0, 0, gcWeighed); }

// Entry i = Round((i - Low) x 255 / (High - Low)); Low < High.
TGrayLut StretchLut(int32_t Low, int32_t High) {
  TGrayLut lut{};
  for (int32_t i = 0; i < 256; ++i)
    lut[size_t(i)] = ClampLevel(Round(Extended((i - Low) * 255) / Extended(High - Low)));
  return lut;
}

// The first level, counting up, at which the cumulated count reaches K
// (255 when none does); Down counts from 255 (0 when none does).
int32_t PercentileLevel(const THistoValues& Histo, int64_t K, bool Down) {
  int64_t sum = 0;
  for (int32_t k = 0; k < 256; ++k) {
    const int32_t i = Down ? 255 - k : k;
    sum += Histo[size_t(i)];
    if (sum >= K) return i;
  }
  return Down ? 0 : 255;
}

// AutoContrast of one 8-bit plane; false when it was left as it was.
bool AutoContrastPlane(TDIB& Plane, double ExtreamaGrayPercentile) {
  const THistoValues h = WholeHisto(Plane);
  const int64_t K = Round(Extended(Plane.Width()) * Plane.Height() * ExtreamaGrayPercentile / 100);
  const int32_t low = PercentileLevel(h, K, false), high = PercentileLevel(h, K, true);
  if (low >= high) return false;
  Plane.ApplyLUT(StretchLut(low, high));
  return true;
}

// AutoWhiteBalance of one 8-bit plane: the mean of the stretch of the
// occupied range and its shift onto the middle gray.
void WhiteBalancePlane(TDIB& Plane) {
  const THistoValues h = WholeHisto(Plane);
  int32_t lo = 0, hi = 255;
  for (int32_t i = 0; i < 256; ++i)
    if (h[size_t(i)] > 0) {
      lo = i;
      break;
    }
  for (int32_t i = 255; i >= 0; --i)
    if (h[size_t(i)] > 0) {
      hi = i;
      break;
    }
  if (lo >= hi || (lo == 0 && hi == 255)) return;
  const TGrayLut stretch = StretchLut(lo, hi);
  const int64_t centre = Round(Extended(lo + hi) * 0.5L);
  TGrayLut lut{};
  for (int32_t j = 0; j < 256; ++j) {
    // Every argument ends in .5: halves go to the even neighbour.
    const uint8_t shift = ClampLevel(Round(Extended(j) + 127.5L - Extended(centre)));
    lut[size_t(j)] = uint8_t((stretch[size_t(j)] + shift) / 2);
  }
  Plane.ApplyLUT(lut);
}

}  // namespace

// Notes:
//  1. A negative MaxPixelToDelete stands for the pixels of one square
//     centimetre at the image's resolution.
//  2. The count level is halved until some bin exceeds it; an empty
//     histogram ends at level 0 with the full range 0..255.
TGrayLut TDIB::CalcStretchContrastLUT(int32_t MaxPixelToDelete) const {
  int32_t level = MaxPixelToDelete;
  if (level < 0)
    level = CheckedCast<int32_t>(Round(Extended(XResolution()) / 2.54L * Extended(YResolution()) / 2.54L));
  const THistoValues h = WholeHisto(*this);
  int32_t low = -1, high = -1;
  do {
    FindHistoLimits(h, level, low, high);
    if (level == 0 && low == -1 && high == -1) {
      low = 0;
      high = 255;
      break;
    }
    level /= 2;
  } while (low == -1 || high == -1);
  const double s = low == high ? 1.0 : 255.0 / double(high - low);
  TGrayLut lut{};
  for (int32_t i = 0; i < 256; ++i)
    lut[size_t(i)] = i < low ? 0 : i > high ? 255 : ClampLevel(Round(Extended(i - low) * s));
  return lut;
}

void TDIB::StretchContrast(int32_t MaxPixelsToDelete) { ApplyLUT(CalcStretchContrastLUT(MaxPixelsToDelete)); }

// Notes:
//  1. n = Round(255 x Percentage / 200) levels are clipped at each end; a
//     negative Percentage compresses the tones toward the middle, 100 gives
//     a threshold at 127.5.
//  2. Past 100 percent the clipped ends overlap: the ranges are written in
//     order (low end, middle, high end), so the high end wins.
//  3. The bounds are checked Integers: a Percentage whose n or h + 1 leaves
//     that range raises EIntOverflow.
TGrayLut TDIB::CalcContrastLUT1(double Percentage) const {
  const int32_t n = CheckedCast<int32_t>(Round(255.0L * Percentage / 100 / 2));
  const int32_t h = CheckedSub<int32_t>(255, n);
  const int32_t highStart = CheckedAdd<int32_t>(h, 1);
  const double s = 255.0 / double(int64_t(h) - n);  // 255 is odd: h - n is never 0
  TGrayLut lut{};
  for (int32_t i = 0; i < std::min(n, 256); ++i) lut[size_t(i)] = 0;
  for (int32_t i = std::max(n, 0); i <= std::min(h, 255); ++i)
    lut[size_t(i)] = ClampLevel(Round(Extended(int64_t(i) - n) * s));
  for (int32_t i = std::max(highStart, 0); i < 256; ++i) lut[size_t(i)] = 255;
  return lut;
}

TGrayLut TDIB::CalcContrastLUT2(double Percentage) const {
  TGrayLut lut{};
  for (int32_t i = 0; i < 256; ++i)
    lut[size_t(i)] = ClampLevel(Round(Extended(Percentage) / 100 * Extended(i - 127) + i));
  return lut;
}

void TDIB::ChangeContrast(double Percentage, bool PreserveGrays) {
  ApplyLUT(PreserveGrays ? CalcContrastLUT2(Percentage) : CalcContrastLUT1(Percentage));
}

TGrayLut TDIB::CalcBrightnessLUT(double Percentage) const {
  TGrayLut lut{};
  for (int32_t i = 0; i < 256; ++i) lut[size_t(i)] = ClampLevel(Round(i + Extended(i) * Percentage / 100));
  return lut;
}

void TDIB::ChangeBrigthness(double Percentage) { ApplyLUT(CalcBrightnessLUT(Percentage)); }

TGrayLut TDIB::CalcBrightnessLUTOnLUT(const TGrayLut& LUT, double Percentage) const {
  TGrayLut lut{};
  for (size_t i = 0; i < 256; ++i) lut[i] = ClampLevel(Round(Extended(Percentage) * LUT[i] / 100 + LUT[i]));
  return lut;
}

// Gamma 0 raises EZeroDivide; a negative Gamma sends level 0 to infinity,
// which raises EInvalidOp.
TGrayLut TDIB::CalcGammaLUT(double Gamma) const {
  const Extended exponent = FDiv<Extended>(1, Gamma);
  TGrayLut lut{};
  for (int32_t i = 0; i < 256; ++i)
    lut[size_t(i)] = ClampLevel(Round(std::pow(Extended(i) * 0.00392156862745098, exponent) * 255));
  return lut;
}

void TDIB::ChangeGamma(double Gamma) { ApplyLUT(CalcGammaLUT(Gamma)); }

// Notes:
//  1. Counts and their product with 255 are 64-bit, so a full page (an A4
//     sheet at 300 dpi holds 8.7 million pixels) equalises like a small one.
//  2. An image without rows or columns raises EIntOverflow from its
//     histogram, before any count is divided.
TGrayLut TDIB::CalcEqualizeContrastLUT() const {
  const THistoValues h = WholeHisto(*this);
  const int64_t N = int64_t(Width()) * int64_t(Height());
  int64_t c = 0;
  TGrayLut lut{};
  for (size_t i = 0; i < 256; ++i) {
    c = CheckedAdd<int64_t>(c, h[i]);
    lut[i] = ClampLevel(Round(FDiv<Extended>(Extended(CheckedMul<int64_t>(c, 255)), Extended(N))));
  }
  return lut;
}

void TDIB::EqualizeContrast() { ApplyLUT(CalcEqualizeContrastLUT()); }

// Notes:
//  1. pf8bit is stretched itself, pf24bit through its luminosity (hue and
//     saturation kept); other formats are left as they are.
//  2. K = Round(pixels x percentile / 100): the levels at which K pixels are
//     reached from each end go to 0 and 255; nothing changes unless the low
//     level lies below the high one.
void TDIB::AutoContrast(double ExtreamaGrayPercentile) {
  if (FPixelFormat == pf8bit) {
    AutoContrastPlane(*this, ExtreamaGrayPercentile);
  } else if (FPixelFormat == pf24bit) {
    const std::unique_ptr<TDIB> lum = GetLuminosity();
    if (AutoContrastPlane(*lum, ExtreamaGrayPercentile)) SetLuminosity(*lum);
  }
}

// pf24bit only; other formats are left as they are.
void TDIB::AutoContrastMultiChannel(double ExtreamaGrayPercentile) {
  if (FPixelFormat != pf24bit) return;
  const std::unique_ptr<TDIB> r = GetRedChannel(), g = GetGreenChannel(), b = GetBlueChannel();
  for (TDIB* c : {r.get(), g.get(), b.get()}) c->AutoContrast(ExtreamaGrayPercentile);
  SetRGBChannels(*r, *g, *b);
}

// Notes:
//  1. pf8bit is balanced itself, pf24bit channel by channel; other formats
//     raise. A plane that already spans 0..255, or holds one level, is left.
void TDIB::AutoWhiteBalance() {
  if (FPixelFormat == pf8bit) {
    WhiteBalancePlane(*this);
  } else if (FPixelFormat == pf24bit) {
    const std::unique_ptr<TDIB> r = GetRedChannel(), g = GetGreenChannel(), b = GetBlueChannel();
    for (TDIB* c : {r.get(), g.get(), b.get()}) WhiteBalancePlane(*c);
    SetRGBChannels(*r, *g, *b);
  } else {
    throw Exception("This operation require different bit per pixel bitmap !");
  }
}

}  // namespace newvcl32
