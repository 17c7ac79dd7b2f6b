// Softening of the 8 x 8 block edges that JPEG compression leaves.
//
//   RemoveJPEGArtifacts   8-bit: the two pixels after each block boundary
//                         blended with the 5 x 5 box mean (CalcMeanArea8Bit's
//                         window arguments 3 and 3); 24-bit: the two
//                         pixels at each boundary put on a luminosity ramp
//                         between their outer neighbours, hue and saturation
//                         kept; other formats unchanged
//
// Boundaries lie before the columns (rows) 8k for k = 1 .. (size div 8) - 1:
// the image's right and bottom edges and a partial last block add none. An
// image narrower than 8 pixels raises EIntOverflow before any change, one
// lower than 8 after its columns are treated, as the boundary loops would.
#include <cstdint>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

int32_t LastBlock(uint32_t size) {
  if (size < 8) throw EIntOverflow();
  return int32_t(size / 8) - 1;
}

// Colour words of the HSL routines: red in bits 16-23, blue in 0-7.
int32_t ColourAt(const uint8_t* p) { return int32_t(p[0]) | int32_t(p[1]) << 8 | int32_t(p[2]) << 16; }

void StoreColour(uint8_t* p, int32_t rgb) {
  p[0] = uint8_t(rgb);
  p[1] = uint8_t(rgb >> 8);
  p[2] = uint8_t(rgb >> 16);
}

double LuminosityOf(const uint8_t* p) {
  THSL hsl;
  RGBToHSL(ColourAt(p), hsl);
  return hsl.Luminosity;
}

void SetLuminosity(uint8_t* p, double l) {
  THSL hsl;
  RGBToHSL(ColourAt(p), hsl);
  hsl.Luminosity = l;
  StoreColour(p, HSLToRGB(hsl));
}

// outer1, inner1, inner2, outer2 in a line across the boundary: the inner
// pair lands on the straight line between the outer luminosities at one and
// two thirds.
void Ramp(const uint8_t* outer1, uint8_t* inner1, uint8_t* inner2, const uint8_t* outer2) {
  const double l1 = LuminosityOf(outer1), l2 = LuminosityOf(outer2);
  const double d = (l1 - l2) / 3;
  SetLuminosity(inner1, l1 - d);
  SetLuminosity(inner2, l1 - 2 * d);
}

void Smooth8Bit(TDIB& dib) {
  const int32_t lastColumnBlock = LastBlock(dib.Width());
  // The means are taken before any change, so a pixel on two boundaries is
  // blended twice against the same mean.
  auto mean = dib.Duplicate();
  dib.CalcMeanArea8Bit(*mean, 3, 3);
  const uint32_t w = dib.Width(), h = dib.Height();
  auto blend = [&](uint32_t x, uint32_t y) {
    uint8_t& s = dib.ScanLine(int32_t(y))[x];
    s = uint8_t((uint32_t(s) + mean->ScanLine(int32_t(y))[x]) / 2);
  };
  for (int32_t k = 1; k <= lastColumnBlock; ++k)
    for (uint32_t y = 0; y < h; ++y) {
      blend(uint32_t(8 * k), y);
      blend(uint32_t(8 * k + 1), y);
    }
  const int32_t lastRowBlock = LastBlock(h);
  for (int32_t k = 1; k <= lastRowBlock; ++k)
    for (uint32_t x = 0; x < w; ++x) {
      blend(x, uint32_t(8 * k));
      blend(x, uint32_t(8 * k + 1));
    }
}

void Ramp24Bit(TDIB& dib) {
  const int32_t lastColumnBlock = LastBlock(dib.Width());
  const uint32_t w = dib.Width(), h = dib.Height();
  for (int32_t k = 1; k <= lastColumnBlock; ++k)
    for (uint32_t y = 0; y < h; ++y) {
      uint8_t* p = dib.ScanLine(int32_t(y)) + 3 * size_t(8 * k);
      Ramp(p - 6, p - 3, p, p + 3);
    }
  const int32_t lastRowBlock = LastBlock(h);
  for (int32_t k = 1; k <= lastRowBlock; ++k) {
    uint8_t* r0 = dib.ScanLine(8 * k - 2);
    uint8_t* r1 = dib.ScanLine(8 * k - 1);
    uint8_t* r2 = dib.ScanLine(8 * k);
    uint8_t* r3 = dib.ScanLine(8 * k + 1);
    for (uint32_t x = 0; x < w; ++x) {
      const size_t o = 3 * size_t(x);
      Ramp(r0 + o, r1 + o, r2 + o, r3 + o);
    }
  }
}

}  // namespace

void TDIB::RemoveJPEGArtifacts() {
  if (PixelFormat() == pf8bit) Smooth8Bit(*this);
  else if (PixelFormat() == pf24bit) Ramp24Bit(*this);
}

}  // namespace newvcl32
