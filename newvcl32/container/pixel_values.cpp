// Pixel values, white and black.
//
//   per-depth readers and writers   GetPixelValue1Bit ... SetPixelValue32Bit, BindPixelAccess
//   pixel operations                SetPixelValueSafe, GetPixelThresholded, InvertPixelValue
//   two-level values                GetWhiteValue, GetBlackValue
#include "DIBUnit.h"

namespace newvcl32 {

// None of these readers and writers tests X or Y itself, and a negative X turns into a huge column
// in the cast to unsigned, so the coordinates must be in range before the call.
uint32_t TDIB::GetPixelValue1Bit(int32_t X, int32_t Y) const { return PixelRow<1>::Get(ScanLine(Y), uint32_t(X)); }
uint32_t TDIB::GetPixelValue4Bit(int32_t X, int32_t Y) const { return PixelRow<4>::Get(ScanLine(Y), uint32_t(X)); }
uint32_t TDIB::GetPixelValue8Bit(int32_t X, int32_t Y) const { return ScanLine(Y)[X]; }
// The 15-bit pair goes through the same 16-bit row access as the pair below, and nothing here
// masks or decodes the value.
uint32_t TDIB::GetPixelValue15Bit(int32_t X, int32_t Y) const { return PixelRow<16>::Get(ScanLine(Y), uint32_t(X)); }
uint32_t TDIB::GetPixelValue16Bit(int32_t X, int32_t Y) const { return PixelRow<16>::Get(ScanLine(Y), uint32_t(X)); }
uint32_t TDIB::GetPixelValue24Bit(int32_t X, int32_t Y) const {
  // The row pointer is moved to the pixel and pixel 0 is read there: X = 10 gives byte offset 30.
  // The checked product raises on overflow instead of wrapping to a wrong offset.
  return PixelRow<24>::Get(ScanLine(Y) + CheckedMul<int32_t>(3, X), 0);
}
uint32_t TDIB::GetPixelValue32Bit(int32_t X, int32_t Y) const { return PixelRow<32>::Get(ScanLine(Y), uint32_t(X)); }

void TDIB::SetPixelValue1Bit(int32_t X, int32_t Y, uint32_t Value) { PixelRow<1>::Set(ScanLine(Y), uint32_t(X), Value); }
void TDIB::SetPixelValue4Bit(int32_t X, int32_t Y, uint32_t Value) { PixelRow<4>::Set(ScanLine(Y), uint32_t(X), Value); }
// Only the low byte is stored, so 256 writes 0.
void TDIB::SetPixelValue8Bit(int32_t X, int32_t Y, uint32_t Value) { ScanLine(Y)[X] = uint8_t(Value); }
void TDIB::SetPixelValue15Bit(int32_t X, int32_t Y, uint32_t Value) { PixelRow<16>::Set(ScanLine(Y), uint32_t(X), Value); }
void TDIB::SetPixelValue16Bit(int32_t X, int32_t Y, uint32_t Value) { PixelRow<16>::Set(ScanLine(Y), uint32_t(X), Value); }
void TDIB::SetPixelValue24Bit(int32_t X, int32_t Y, uint32_t Value) {
  PixelRow<24>::Set(ScanLine(Y) + CheckedMul<int32_t>(3, X), 0, Value);
}
void TDIB::SetPixelValue32Bit(int32_t X, int32_t Y, uint32_t Value) { PixelRow<32>::Set(ScanLine(Y), uint32_t(X), Value); }

// Must run before the first call through the two pointers, as in InvertPixelValue, and again when
// the depth changes. An unsupported depth raises and leaves the earlier pair bound.
void TDIB::BindPixelAccess(int32_t bitCount) {
  switch (bitCount) {
    case 1: FGetPixelValue = &TDIB::GetPixelValue1Bit; FSetPixelValue = &TDIB::SetPixelValue1Bit; break;
    case 4: FGetPixelValue = &TDIB::GetPixelValue4Bit; FSetPixelValue = &TDIB::SetPixelValue4Bit; break;
    case 8: FGetPixelValue = &TDIB::GetPixelValue8Bit; FSetPixelValue = &TDIB::SetPixelValue8Bit; break;
    case 15: FGetPixelValue = &TDIB::GetPixelValue15Bit; FSetPixelValue = &TDIB::SetPixelValue15Bit; break;
    case 16: FGetPixelValue = &TDIB::GetPixelValue16Bit; FSetPixelValue = &TDIB::SetPixelValue16Bit; break;
    case 24: FGetPixelValue = &TDIB::GetPixelValue24Bit; FSetPixelValue = &TDIB::SetPixelValue24Bit; break;
    case 32: FGetPixelValue = &TDIB::GetPixelValue32Bit; FSetPixelValue = &TDIB::SetPixelValue32Bit; break;
    default: throw Exception(std::to_string(bitCount) + " bits per pixel format is not supported ");
  }
}

bool TDIB::SetPixelValueSafe(int32_t X, int32_t Y, int32_t Value) {
  // The sign tests come first so that the unsigned comparisons see true coordinates. With a width
  // of 0 each X is refused.
  if (X < 0 || Y < 0 || uint32_t(X) >= Width() || uint32_t(Y) >= Height()) return false;
  SetPixelValue(X, Y, Value);
  return true;
}

int32_t TDIB::GetPixelThresholded(int32_t X, int32_t Y, uint8_t Threshold, uint8_t LoVal, uint8_t HiVal) const {
  // Reads one byte per pixel, which suits 8-bit rows. A value equal to Threshold counts as high:
  // with 128, 127 gives LoVal and 128 gives HiVal.
  return ScanLine(Y)[X] < Threshold ? LoVal : HiVal;
}

void TDIB::InvertPixelValue(int32_t X, int32_t Y) {
  int64_t v = (this->*FGetPixelValue)(X, Y);
  // In 64 bits the difference cannot wrap. With FColors = 256, 10 becomes 245; with FColors = 16,
  // an oversized 20 gives -5, stored as 5.
  int64_t r = int64_t(FColors) - 1 - v;
  if (r < 0) r = -r;
  (this->*FSetPixelValue)(X, Y, CheckedCast<uint32_t>(r));
}

int32_t TDIB::GetWhiteValue() const {
  int32_t result;
  // These are fallbacks for when the palette has no pure white entry; 1 and 4 bits then give 0.
  switch (BitCount()) {
    case 8: result = 255; break;
    case 15: result = 32767; break;
    case 16: result = 65535; break;
    case 24:
    case 32: result = 16777215; break;
    default: result = 0; break;
  }
  // The first pure white entry wins over the fallback, at any depth. Without a palette the loop
  // ends at once.
  for (int32_t i = 0; i < FColors && FPalette; ++i) {
    const RGBQUAD& e = FPalette[i];
    if (e.rgbRed == 255 && e.rgbGreen == 255 && e.rgbBlue == 255) return i;
  }
  return result;
}

int32_t TDIB::GetBlackValue() const {
  // Above 8 bits black is 0 and, unlike in GetWhiteValue, the palette is not searched.
  if (BitCount() > 8) return 0;
  for (int32_t i = 0; i < FColors && FPalette; ++i) {
    const RGBQUAD& e = FPalette[i];
    if (e.rgbRed == 0 && e.rgbGreen == 0 && e.rgbBlue == 0) return i;
  }
  // With neither colour in a 1-bit palette, black is 1 and white 0, so the two stay distinct.
  return FPixelFormat == pf1bit ? 1 : 0;
}

}  // namespace newvcl32
