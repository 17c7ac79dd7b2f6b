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
// black and entry 1 white. The 1-bit rows go through the widest row kernel
// the processor has, chosen once per image; ThresholdBitKernels.h lists them
// and lets a test force each one.
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <cstring>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "analysis/ThresholdBitKernels.h"

namespace newvcl32 {

// ---- The 1-bit threshold's kernels and their testing hook --------------

namespace thresholdbits {

const char* KernelName(TKernel Kernel) {
  switch (Kernel) {
    case TKernel::Plain: return "Plain";
    case TKernel::Ssse3: return "SSSE3";
    case TKernel::Avx512Bw: return "AVX512BW";
  }
  return "?";
}

std::vector<TKernel> SupportedKernels() {
  std::vector<TKernel> kernels{TKernel::Plain};
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("ssse3")) kernels.push_back(TKernel::Ssse3);
  if (__builtin_cpu_supports("avx512bw")) kernels.push_back(TKernel::Avx512Bw);
#endif
  return kernels;
}

}  // namespace thresholdbits

namespace {

// Rewrites the used bytes of every row: above Value HiVal, else LoVal.
void ThresholdBytes(TDIB& dib, uint32_t lastRow, uint32_t used, uint8_t Value, uint8_t LoVal, uint8_t HiVal) {
  for (uint32_t y = 0; y <= lastRow; ++y) {
    uint8_t* row = dib.ScanLine(int32_t(y));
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
}

// The 1-bit row that thresholding and then the 8-to-1-bit step give: the
// bit is the top bit of HiVal where the byte is above Value, of LoVal
// elsewhere. The bytes of each eight are reversed before they are compared,
// so that the mask of the comparison comes out first pixel highest in its
// target byte. The kernels return how many pixels they did (whole groups).
struct TBitChoice {
  uint8_t Value;
  uint64_t Hi, Lo;  // all ones where HiVal (LoVal) is 128 or more, else 0
  uint64_t Of(uint64_t above) const { return (above & Hi) | (~above & Lo); }
};

#if defined(__x86_64__)
uint32_t AboveBitsSsse3(const uint8_t* src, uint8_t* dst, uint32_t width, const TBitChoice& c) {
  if (c.Value == 255) return 0;  // max(v, Value + 1) below needs Value + 1 to exist
  const __m128i reversed = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  const __m128i above = _mm_set1_epi8(char(c.Value + 1));
  uint32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), reversed);
    const uint64_t m = c.Of(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, above), v))));
    dst[x >> 3] = uint8_t(m);
    dst[(x >> 3) + 1] = uint8_t(m >> 8);
  }
  return x;
}

__attribute__((target("avx512f,avx512bw"))) uint32_t AboveBitsAvx512(const uint8_t* src, uint8_t* dst, uint32_t width,
                                                                     const TBitChoice& c) {
  alignas(64) int8_t order[64];
  for (int i = 0; i < 64; ++i) order[i] = int8_t((i & ~7) + 7 - (i & 7)) & 15;  // within each 16-byte lane
  const __m512i reversed = _mm512_load_si512(order), value = _mm512_set1_epi8(char(c.Value));
  uint32_t x = 0;
  for (; x + 64 <= width; x += 64) {
    const __m512i v = _mm512_shuffle_epi8(_mm512_loadu_si512(src + x), reversed);
    const uint64_t m = c.Of(_mm512_cmpgt_epu8_mask(v, value));
    std::memcpy(dst + (x >> 3), &m, 8);  // little-endian: byte j holds pixels 8j..8j+7
  }
  return x;
}

#endif

// The row kernel of a threshold: the widest this processor has, unless a
// test forces another (ThresholdBitKernels.h). Null for the plain compares.
using TAboveBitsKernel = uint32_t (*)(const uint8_t*, uint8_t*, uint32_t, const TBitChoice&);
TAboveBitsKernel AboveBitsKernel() {
  switch (thresholdbits::KernelInUse()) {
#if defined(__x86_64__)
    case thresholdbits::TKernel::Avx512Bw: return &AboveBitsAvx512;
    case thresholdbits::TKernel::Ssse3: return &AboveBitsSsse3;
#endif
    default: return nullptr;
  }
}

void ThresholdRowToBits(TAboveBitsKernel kernel, const uint8_t* src, uint8_t* dst, uint32_t width,
                        const TBitChoice& c) {
  uint32_t x = 0;
  if (kernel) x = kernel(src, dst, width, c);
  for (; x < width; x += 8) {
    uint8_t b = 0;
    for (uint32_t k = 0; k < 8 && x + k < width; ++k)
      if (c.Of(src[x + k] > c.Value ? ~uint64_t(0) : 0) & 1) b |= uint8_t(0x80u >> k);
    dst[x >> 3] = b;
  }
}

}  // namespace

// Notes:
//  1. A pf1bit image is left as it is, even with Convert1Bit.
//  2. A pf8bit image is compared byte by byte whatever its palette; any other
//     format is converted to pf8bit and then to gray levels.
//  3. An image without rows, or rows without bytes, raises EIntOverflow.
//  4. With Convert1Bit the 1-bit rows are made from the gray bytes at once,
//     as the 8-to-1-bit step would make them from the thresholded bytes
//     (entry 0 black, entry 1 white). Should the block not take them, the
//     bytes are thresholded before the error passes on, as they would have
//     been.
void TDIB::Threshold(uint8_t Value, bool Convert1Bit, uint8_t LoVal, uint8_t HiVal) {
  if (FPixelFormat == pf1bit) return;
  if (FPixelFormat != pf8bit) {
    SetPixelFormat(pf8bit);
    ConvertToGrayScale();
  }
  const uint32_t lastRow = CheckedSub<uint32_t>(Height(), 1);
  const uint32_t used = CheckedSub<uint32_t>(FUsedBytesPerLine, 1) + 1;
  if (!Convert1Bit) {
    ThresholdBytes(*this, lastRow, used, Value, LoVal, HiVal);
    return;
  }
  try {
    uint32_t stride = 0, usedBits = 0, total = 0;
    CalcDIBLayout(Width(), int32_t(Height()), pf1bit, stride, usedBits, total);
    const uint32_t width = Width(), height = Height();
    const TBitChoice choice{Value, HiVal >= 128 ? ~uint64_t(0) : 0, LoVal >= 128 ? ~uint64_t(0) : 0};
    const TAboveBitsKernel kernel = AboveBitsKernel();
    std::vector<uint8_t> rows(size_t(height) * stride);  // zeroed: padding stays 0
    for (uint32_t y = 0; y < height; ++y)
      ThresholdRowToBits(kernel, ScanLine(int32_t(y)), rows.data() + size_t(height - 1 - y) * stride, width, choice);
    ReplacePixels(pf1bit, {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}}, rows);
  } catch (...) {
    ThresholdBytes(*this, lastRow, used, Value, LoVal, HiVal);
    throw;
  }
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
