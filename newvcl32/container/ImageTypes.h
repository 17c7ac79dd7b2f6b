// Small types of the image container.
//
//   TBlockHandle    a movable-memory handle passed to TDIB::New for a copy
//   TPaperFormat, PaperFormats, FindPaperFormat
//   CalcDIBLayout, MaxDIBRows, IntPower, IntMax, IntMin
//   TGrayConversionMode, GrayOfColor, THSL, THSLByte, RGBToHSL, HSLToRGB
//   WeighedGrayRed/Green/Blue, IntSqrtTable     tables fixed before first use
//   Color555ToRGB, RGBToColor555                the 5-5-5 word of 15/16-bit images
//   TGrayLut
//   TPageType
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/BitmapTypes.h"

#include "platform/Geometry.h"
#include "platform/GlobalMemory.h"

namespace newvcl32 {

using namespace vcl;

// A distinct type, so that New(0) cannot be taken for a copy of a block.
struct TBlockHandle {
  explicit TBlockHandle(HGLOBAL h) : Value(h) {}
  HGLOBAL Value;
};

struct TPaperFormat {
  const char* Name;
  double Width;   // inches
  double Height;  // inches
};

extern const TPaperFormat PaperFormats[11];

bool FindPaperFormat(const std::string& Name, double& Width, double& Height);

// The most rows an image may have: its row table (one address per row) must
// fit in a block, even when zero-width rows take no pixel bytes.
constexpr uint32_t MaxDIBRows = uint32_t(GlobalMaxBlockSize / sizeof(uint8_t*));

// The layout New would give; raises a clear Exception when the sizes do not
// fit in 32 bits. Leaves its outputs untouched for pfDevice and pfCustom.
void CalcDIBLayout(uint32_t Width, int32_t Height, TPixelFormat PixelFormat, uint32_t& BytesPerLine,
                   uint32_t& UsedBytesPerLine, uint32_t& TotalSize);

// Stored bits per pixel, header-and-palette bytes and palette entries of a
// format; false for pfDevice and pfCustom.
bool StoredLayoutOf(TPixelFormat format, uint32_t& bitsPerPixel, uint32_t& headerBytes, int32_t& colors);

int32_t IntPower(int32_t Base, int32_t Exponent);
inline int32_t IntMax(int32_t A, int32_t B) { return B < A ? A : B; }
inline int32_t IntMin(int32_t A, int32_t B) { return B > A ? A : B; }

// ---- Gray and colour types --------------------------------------------

enum TGrayConversionMode : uint8_t {
  gcAverage,
  gcWeighed,
  gcMax,
  gcMin,
  gcLuminance,
  gcLuminanceSaturated,
  gcRedComponent,
  gcGreenComponent,
  gcBlueComponent
};

// Round(i x 0.30 / 0.59 / 0.11), each product taken in 80-bit precision and
// rounded half to even; white sums to 254.
extern const std::array<uint8_t, 256> WeighedGrayRed;
extern const std::array<uint8_t, 256> WeighedGrayGreen;
extern const std::array<uint8_t, 256> WeighedGrayBlue;

// Entry j = the largest k with k x k <= j, for j = 0 .. 16641.
constexpr int32_t IntSqrtTableSize = 16642;
extern const std::array<int32_t, IntSqrtTableSize> IntSqrtTable;

// Round(s / 2) and Round(s / 3) half to even, without floating point.
constexpr uint32_t RoundHalfOf(uint32_t s) { return (s >> 1) + ((s & 3u) == 3u ? 1u : 0u); }
constexpr uint32_t RoundThirdOf(uint32_t s) { return (s + 1u) / 3u; }

// The gray level of a colour by one conversion mode.
inline uint8_t GrayOfColor(uint8_t R, uint8_t G, uint8_t B, TGrayConversionMode Mode) {
  uint8_t mx = R > G ? (R > B ? R : B) : (G > B ? G : B);
  uint8_t mn = R < G ? (R < B ? R : B) : (G < B ? G : B);
  switch (Mode) {
    case gcAverage: return uint8_t(RoundThirdOf(uint32_t(R) + G + B));
    case gcWeighed: return uint8_t(WeighedGrayRed[R] + WeighedGrayGreen[G] + WeighedGrayBlue[B]);
    case gcMax: return mx;
    case gcMin: return mn;
    case gcLuminance: return uint8_t((mx + mn) / 2);
    case gcLuminanceSaturated: {
      int v = (mx + mn) / 2 + (mx - mn);
      return uint8_t(v > 255 ? 255 : v);
    }
    case gcRedComponent: return R;
    case gcGreenComponent: return G;
    case gcBlueComponent: return B;
  }
  return 0;
}

// Hue, saturation and luminosity in 0 .. 1 (Hue 1 = a full turn).
struct THSL {
  double Hue = 0;
  double Saturation = 0;
  double Luminosity = 0;
};

struct THSLByte {
  uint8_t Hue = 0;
  uint8_t Saturation = 0;
  uint8_t Luminosity = 0;
};

// Colour integers of the HSL routines carry red in bits 16-23, green in 8-15
// and blue in 0-7 (an RGBQUAD read as a little-endian word), the reverse of
// the 24-bit pixel value.
void RGBToHSL(int32_t RGB, THSL& HSL);
int32_t HSLToRGB(const THSL& HSL);

// Index of the palette entry nearest to Colour (least sum of squared channel
// differences), as SetPixelRGB picks it: the first entry wins ties and an
// exact match ends the search. 0 for an empty palette.
int32_t NearestPaletteEntry(const RGBQUAD* Palette, int32_t Colors, RGBQUAD Colour);

// 15- and 16-bit pixels are 5-5-5 words, red highest, bit 15 unused. Decoding
// widens each 5-bit component by repeating its top bits, so 31 becomes 255.
inline RGBQUAD Color555ToRGB(uint32_t Word) {
  auto widen = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
  return RGBQUAD{widen(Word & 31u), widen((Word >> 5) & 31u), widen((Word >> 10) & 31u), 0};
}
inline uint16_t RGBToColor555(uint8_t R, uint8_t G, uint8_t B) {
  return uint16_t(((R >> 3) << 10) | ((G >> 3) << 5) | (B >> 3));
}

// ---- Look-up tables ----------------------------------------------------

using TGrayLut = std::array<uint8_t, 256>;

// ---- Page type ---------------------------------------------------------

enum TPageType : uint8_t { ptEmpty, ptMonochrome, ptGrayscale, ptColor };

}  // namespace newvcl32
