// Fills, row padding and the palette.
//
//   TDIB::FillAll, TDIB::BlankAll, TDIB::BlackAll    whole-image byte fills
//   TDIB::BlankUnusedPixel                           clear or set the padding bits of every row
//   TDIB::GetPaletteEntry, TDIB::SetPaletteEntry     one entry, unchecked index
//   TDIB::SetPaletteFromLogPalette                   a file's colour map into the palette
//   TDIB::IsPaletteGray, TDIB::IsPaletteNormalized   palette tests
//   TDIB::GrayToPseudoColors                         false colours for a gray palette
//
// Two palette polarities coexist: New writes black-first 1-bit palettes and
// the 16-step ramp 0, 16 .. 240, while the normalized palettes are white
// first and the 17-step ramp 0, 17 .. 255.
#include <cstddef>
#include <cstring>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

// The palette entries that exist: a released image keeps its format and
// Colors but has no palette left.
int32_t EntriesOf(const TDIB& dib) { return dib.Palette() ? dib.Colors() : 0; }

bool IsGrayEntry(const RGBQUAD& e, uint8_t level) {
  return e.rgbRed == level && e.rgbGreen == level && e.rgbBlue == level;
}

}  // namespace

// ---- Fills -------------------------------------------------------------

void TDIB::FillAll(uint8_t Pattern) {
  uint32_t bytes = CheckedMul<uint32_t>(Height(), FBytesPerLine);
  if (bytes > 0) std::memset(FBits, Pattern, bytes);
}

// Only 1-bit images can carry black at index 1; every other format is white
// at byte 255 (8-bit ramps, 15- to 32-bit colours, index 15 at 4 bits).
void TDIB::BlankAll() { FillAll(FPixelFormat == pf1bit && GetBlackValue() != 0 ? 0 : 255); }

void TDIB::BlackAll() { FillAll(FPixelFormat == pf1bit && GetBlackValue() != 0 ? 255 : 0); }

int32_t TDIB::BlankUnusedPixel(bool AsZero) {
  const int64_t stride = FBytesPerLine;
  const int64_t width = Width();
  int64_t n = 0;
  switch (FPixelFormat) {
    case pf1bit: n = stride * 8 - width; break;
    case pf4bit: n = (stride * 2 - width) * 4; break;
    case pf8bit: n = (stride - width) * 8; break;
    case pf16bit: n = (stride - width * 2) * 8; break;
    case pf24bit: n = (stride - width * 3) * 8; break;
    case pf32bit: n = (stride - width * 4) * 8; break;
    default: n = 0; break;  // pf15bit: left as it is
  }
  int32_t count = CheckedCast<int32_t>(n);
  if (count < 1 || count > 31 || stride < 4) return count < 1 ? 0 : count;
  // The last four bytes of a row, read big-endian, hold the padding in their
  // lowest `count` bits.
  const uint32_t mask = (uint32_t(1) << count) - 1;
  for (uint32_t y = 0; y < Height(); ++y) {
    uint8_t* p = ScanLine(int32_t(y)) + (stride - 4);
    uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    word = AsZero ? (word & ~mask) : (word | mask);
    p[0] = uint8_t(word >> 24);
    p[1] = uint8_t(word >> 16);
    p[2] = uint8_t(word >> 8);
    p[3] = uint8_t(word);
  }
  return count;
}

// ---- Palette -----------------------------------------------------------

RGBQUAD TDIB::GetPaletteEntry(int32_t AIndex) const { return FPalette[AIndex]; }

void TDIB::SetPaletteEntry(int32_t AIndex, RGBQUAD AColor) { FPalette[AIndex] = AColor; }

// Colour maps come from files: entries beyond the image's palette would
// land on the pixel rows, so they are not taken.
void TDIB::SetPaletteFromLogPalette(const LOGPALETTE* Pal) {
  const int32_t n = Pal->palNumEntries < EntriesOf(*this) ? Pal->palNumEntries : EntriesOf(*this);
  const uint8_t* entries = reinterpret_cast<const uint8_t*>(Pal) + offsetof(LOGPALETTE, palPalEntry);
  for (int32_t i = 0; i < n; ++i) {
    PALETTEENTRY e;
    std::memcpy(&e, entries + sizeof(PALETTEENTRY) * size_t(i), sizeof e);
    FPalette[i] = RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
  }
}

bool TDIB::IsPaletteGray() const {
  switch (FPixelFormat) {
    case pf1bit: return true;
    case pf4bit:
    case pf8bit:
      for (int32_t i = 0; i < EntriesOf(*this); ++i) {
        const RGBQUAD& e = FPalette[i];
        if (e.rgbBlue != e.rgbRed || e.rgbRed != e.rgbGreen) return false;
      }
      return true;
    default: return false;
  }
}

bool TDIB::IsPaletteNormalized() const {
  if (EntriesOf(*this) == 0) return true;  // nothing to normalize
  switch (FPixelFormat) {
    case pf1bit: return IsGrayEntry(FPalette[0], 255) && IsGrayEntry(FPalette[1], 0);
    case pf4bit:
      for (int32_t i = 0; i < 16; ++i)
        if (!IsGrayEntry(FPalette[i], uint8_t(17 * i))) return false;
      return true;
    case pf8bit:
      for (int32_t i = 0; i < 256; ++i)
        if (!IsGrayEntry(FPalette[i], uint8_t(i))) return false;
      return true;
    default: return true;
  }
}

// The low six bits of a gray pick one of 64 colours of components 0, 64,
// 128 and 192: bits 0-1 blue, 2-3 red, 4-5 green.
void TDIB::GrayToPseudoColors() {
  for (int32_t i = 0; i < EntriesOf(*this); ++i) {
    RGBQUAD& e = FPalette[i];
    uint8_t v = e.rgbBlue;
    e.rgbBlue = uint8_t((v & 3) * 64);
    e.rgbRed = uint8_t(((v >> 2) & 3) * 64);
    e.rgbGreen = uint8_t(((v >> 4) & 3) * 64);
  }
}

}  // namespace newvcl32
