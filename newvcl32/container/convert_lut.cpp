// Look-up tables and palette repairs.
//
//   TDIB::ApplyLUT            map every used byte of every row (4 bits: each nibble)
//   TDIB::ApplyLUTOnPalette   palette entry i := gray LUT[i], for the entries that exist
//   TDIB::FixGrayPalette      gray palette -> normalized ramp, pixels remapped
//   TDIB::FixMonoPalette      1-bit palette -> white first, picture unchanged
#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

bool IsIdentity(const TGrayLut& lut, int entries) {
  for (int i = 0; i < entries; ++i)
    if (lut[size_t(i)] != i) return false;
  return true;
}

}  // namespace

// A table for 4-bit images holds nibble values 0 .. 15: each nibble is
// mapped by itself. On 1-bit images a byte of eight pixels is mapped whole,
// above 8 bits every byte of a pixel by itself.
void TDIB::ApplyLUT(const TGrayLut& LUT) {
  const uint32_t lastRow = CheckedSub<uint32_t>(Height(), 1);
  const uint32_t lastByte = CheckedSub<uint32_t>(FUsedBytesPerLine, 1);
  const bool nibbles = FPixelFormat == pf4bit;
  if (IsIdentity(LUT, nibbles ? 16 : 256)) return;  // nothing would change
  TGrayLut map = LUT;
  if (nibbles) {
    for (int b = 0; b < 256; ++b) map[size_t(b)] = uint8_t(LUT[size_t(b & 15)] | (LUT[size_t(b >> 4)] << 4));
  }
  for (uint32_t y = 0; y <= lastRow; ++y) {
    uint8_t* p = ScanLine(int32_t(y));
    for (uint32_t i = 0; i <= lastByte; ++i) p[i] = map[p[i]];
  }
}

// Only the Colors entries of the palette are written, so 1- and 4-bit
// images take the first 2 or 16 table values and their pixels stay intact.
void TDIB::ApplyLUTOnPalette(const TGrayLut& LUT) {
  const int32_t colors = FPalette ? FColors : 0;  // a released image has none
  for (int32_t i = 0; i < colors; ++i) FPalette[i] = RGBQUAD{LUT[size_t(i)], LUT[size_t(i)], LUT[size_t(i)], 0};
}

// The gray of an old entry is its blue component. At 4 bits a gray between
// two levels of the ramp 0, 17 .. 255 goes to the nearest (17 is odd: no ties).
void TDIB::FixGrayPalette() {
  if ((FPixelFormat == pf8bit || FPixelFormat == pf4bit) && Empty())
    throw Exception(kEmptyDIB);
  TGrayLut lut{};
  if (FPixelFormat == pf8bit) {
    for (int i = 0; i < 256; ++i) {
      lut[size_t(i)] = FPalette[i].rgbBlue;
      FPalette[i] = RGBQUAD{uint8_t(i), uint8_t(i), uint8_t(i), 0};
    }
  } else if (FPixelFormat == pf4bit) {
    for (int i = 0; i < 16; ++i) {
      lut[size_t(i)] = uint8_t((FPalette[i].rgbBlue + 8) / 17);
      FPalette[i] = RGBQUAD{uint8_t(17 * i), uint8_t(17 * i), uint8_t(17 * i), 0};
    }
  } else {
    throw Exception(kNeeds8Bit);
  }
  ApplyLUT(lut);
}

void TDIB::FixMonoPalette() {
  if (FPixelFormat != pf1bit) throw Exception(kNeeds1Bit);
  if (Empty()) throw Exception(kEmptyDIB);
  const RGBQUAD white{255, 255, 255, 0}, black{0, 0, 0, 0};
  if (GetBlackValue() == GetWhiteValue()) {
    FPalette[0] = white;
    FPalette[1] = black;
  }
  if (GetWhiteValue() != 0) {
    FPalette[0] = white;
    FPalette[1] = black;
    Invert();
  }
}

}  // namespace newvcl32
