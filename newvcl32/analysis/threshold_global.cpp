// Global binarisation: one threshold for the whole image.
//
//   TDIB::Threshold             a given level; non-8-bit images become 8-bit gray first
//   TDIB::CalcAutoThreshold     a level chosen by a TThresholdMethod, clamped
//   TDIB::AutoThreshold         CalcAutoThreshold, then Threshold
//   TDIB::ThresholdRGB          24 bits: white where any channel is bright, then Threshold
//   TDIB::ThresholdPalette      rewrites the palette instead of the pixels
//   TDIB::ThresholdOfArea       the method's routine on an area (shared with MultiThreshold)
//   TDIB::ClampThreshold        low byte of a level, limited to MinT..MaxT
//
// A byte above the threshold becomes HiVal, any other LoVal. With Convert1Bit
// the 8-bit result becomes pf1bit: bytes of 128 and above are bit 1, entry 0
// black and entry 1 white.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "DIBUnit.h"

namespace newvcl32 {

// Notes:
//  1. A pf1bit image is left as it is, even with Convert1Bit.
//  2. A pf8bit image is compared byte by byte whatever its palette; any other
//     format is converted to pf8bit and then to gray levels.
//  3. An image without rows, or rows without bytes, raises EIntOverflow.
void TDIB::Threshold(uint8_t Value, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  if (FPixelFormat == pf1bit) return;
  if (FPixelFormat != pf8bit) {
    SetPixelFormat(pf8bit);
    ConvertToGrayScale();
  }
  const uint32_t lastRow = CheckedSub<uint32_t>(Height(), 1);
  const uint32_t used = CheckedSub<uint32_t>(FUsedBytesPerLine, 1) + 1;
  for (uint32_t y = 0; y <= lastRow; ++y) {
    uint8_t* row = ScanLine(int32_t(y));
    uint32_t x = 0;
#if defined(__SSE2__)
    // v > Value exactly where max(v, Value + 1) is v; nothing is above 255.
    if (Value < 255) {
      const __m128i above = _mm_set1_epi8(char(Value + 1)), hi = _mm_set1_epi8(char(HiVal)), lo = _mm_set1_epi8(char(LoVal));
      for (; x + 16 <= used; x += 16) {
        __m128i* at = reinterpret_cast<__m128i*>(row + x);
        const __m128i v = _mm_loadu_si128(at);
        const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(v, above), v);
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(high, hi), _mm_andnot_si128(high, lo)));
      }
    }
#endif
    for (; x < used; ++x) row[x] = row[x] > Value ? HiVal : LoVal;
  }
  if (Convert1Bit) SetPixelFormat(pf1bit);
}

uint8_t TDIB::ClampThreshold(int32_t T, uint8_t MinT, uint8_t MaxT) {
  const uint8_t b = uint8_t(T);  // the low 8 bits
  if (b < MinT) return MinT;
  if (b > MaxT) return MaxT;
  return b;
}

// The method's routine on the gray histogram of Area (the pixel bytes of
// Area for tmUniErr); 127 for a value outside the enumeration.
int32_t TDIB::ThresholdOfArea(TThresholdMethod Method, const TRect& Area) const {
  if (Method == tmUniErr) return UniformErrorThreshold(Area);
  if (Method > tmOtsuSafe) return 127;
  const THistoValues h = CalcHisto(Area.Left, Area.Top, Area.Right, Area.Bottom, gcWeighed);
  switch (Method) {
    case tmOtsu: return OtsuThreshold(h, 0);
    case tmLloyd: return LloydThreshold(h);
    case tmRidCal: return RidlerCalvardThreshold(h);
    case tmSigma: return SigmaThreshold(h, 0);
    case tmFBC: return FBCThreshold(h);
    case tmMinMax: return MinMaxThreshold(h);
    case tmOtsuSafe: return OtsuThreshold(h, 0.25);
    case tmUniErr: break;
  }
  return 127;
}

// Notes:
//  1. pf1bit gives 127 at once. Other formats are converted to pf8bit by the
//     pixel-format setter only (no further gray conversion).
//  2. The routine's errors pass through unchanged.
uint8_t TDIB::CalcAutoThreshold(TThresholdMethod Method, uint8_t MinT, uint8_t MaxT) {
  if (FPixelFormat == pf1bit) return 127;
  if (FPixelFormat != pf8bit) SetPixelFormat(pf8bit);
  const TRect whole = Rect(0, 0, int32_t(CheckedSub<uint32_t>(Width(), 1)), int32_t(CheckedSub<uint32_t>(Height(), 1)));
  return ClampThreshold(ThresholdOfArea(Method, whole), MinT, MaxT);
}

int32_t TDIB::AutoThreshold(TThresholdMethod Method, uint8_t MinT, uint8_t MaxT, bool Convert1Bit, uint8_t LoVal,
                            uint8_t HiVal) {
  const uint8_t T = CalcAutoThreshold(Method, MinT, MaxT);
  Threshold(T, Convert1Bit, LoVal, HiVal);
  return T;
}

// Notes:
//  1. On pf24bit each channel is binarised on its own 8-bit image; a pixel
//     turns white (16777215) when any channel is above Value, else black.
//     The channel images are owned here and freed on every way out.
//  2. Then, for every format, Threshold(Value, Convert1Bit, LoVal, HiVal).
void TDIB::ThresholdRGB(uint8_t Value, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  if (FPixelFormat == pf24bit) {
    std::unique_ptr<TDIB> channels[3] = {GetRedChannel(), GetGreenChannel(), GetBlueChannel()};
    for (auto& c : channels) c->Threshold(Value, true, 0, 255);
    const int32_t w = int32_t(Width()), h = int32_t(Height());
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* r = channels[0]->ScanLine(y);
      const uint8_t* g = channels[1]->ScanLine(y);
      const uint8_t* b = channels[2]->ScanLine(y);
      uint8_t* row = ScanLine(y);
      for (int32_t x = 0; x < w; ++x) {
        const bool bright = PixelRow<1>::Get(r, uint32_t(x)) | PixelRow<1>::Get(g, uint32_t(x)) | PixelRow<1>::Get(b, uint32_t(x));
        PixelRow<24>::Set(row, uint32_t(x), bright ? 16777215u : 0u);
      }
    }
  }
  Threshold(Value, Convert1Bit, LoVal, HiVal);
}

// Notes:
//  1. Entries whose blue byte is above Value become the gray LoVal, the others
//     the gray HiVal (the reverse of Threshold); the pixels are not touched.
//  2. Only the entries the image has are rewritten: 2 for pf1bit, 16 for
//     pf4bit, none above 8 bits.
void TDIB::ThresholdPalette(uint8_t Value, uint8_t LoVal, uint8_t HiVal) {
  for (int32_t i = 0; i < FColors && FPalette; ++i) {
    const uint8_t g = FPalette[i].rgbBlue > Value ? LoVal : HiVal;
    FPalette[i] = RGBQUAD{g, g, g, 0};
  }
}

}  // namespace newvcl32
