// Palette kinds and palette copies for the writers (formats/StoredPalette.h).
//
//   StoredPaletteOf, PaletteColourCopy, PaletteGrayCopy
#include "formats/StoredPalette.h"

#include "container/PixelRow.h"

namespace newvcl32 {

namespace {

bool IsGray(const RGBQUAD& e, int32_t level) {
  return e.rgbRed == level && e.rgbGreen == level && e.rgbBlue == level;
}

// An image of the same size and resolution in the given format.
std::unique_ptr<TDIB> Like(const TDIB& Image, TPixelFormat Format) {
  auto d = std::make_unique<TDIB>();
  d->New(int32_t(Image.Width()), int32_t(Image.Height()), Format, Image.XResolution(), Image.YResolution());
  if (d->Header() != nullptr && Image.Header() != nullptr) {
    // New takes whole dots per inch, so the pixels-per-metre fields are copied over its result to
    // keep the source's exact values instead of ones rounded through dpi.
    d->Header()->biXPelsPerMeter = Image.Header()->biXPelsPerMeter;
    d->Header()->biYPelsPerMeter = Image.Header()->biYPelsPerMeter;
  }
  return d;
}

// Calls f(x, y, entry) for every pixel of a 1-, 4- or 8-bit image.
template <class F>
void ForEachEntry(const TDIB& Image, std::unique_ptr<TDIB>& into, F&& f) {
  const RGBQUAD* palette = Image.Palette();
  const int32_t colours = Image.Colors();
  const RGBQUAD black{0, 0, 0, 0};
  DispatchBitCount(Image.BitCount(), [&](auto px) {
    // The lambda is instantiated for each pixel layout it may be handed; the constexpr test keeps
    // the index lookup out of the wider ones, which throw instead.
    if constexpr (decltype(px)::Bits <= 8) {
      for (uint32_t y = 0; y < Image.Height(); ++y) {
        const uint8_t* row = Image.ScanLine(int32_t(y));
        uint8_t* out = into->ScanLine(int32_t(y));
        for (uint32_t x = 0; x < Image.Width(); ++x) {
          const uint32_t i = px.Get(row, x);
          // f gets the start of the output row and places the pixel by x itself. An index at or
          // past Colors() is given black, so the palette is never read beyond its end.
          f(out, x, int32_t(i) < colours ? palette[i] : black);
        }
      }
    } else {
      throw Exception("Palette copies need 1, 4 or 8 bits per pixel");
    }
  });
}

}  // namespace

// Tests run from the most specific kind to the least: exact black and white or ramps first, then
// grays in any order, then colour.
TStoredPalette StoredPaletteOf(const TDIB& Image) {
  const int32_t bits = Image.BitCount();
  if (bits != 1 && bits != 4 && bits != 8) return TStoredPalette::None;
  const int32_t n = 1 << bits;
  const RGBQUAD* p = Image.Palette();
  // An image without pixels has no palette either: nothing to keep.
  if (p == nullptr) return bits == 1 ? TStoredPalette::BlackWhite : TStoredPalette::GrayRamp;
  // A short palette is classed before the tests below, which read all n entries.
  if (Image.Colors() < n) return TStoredPalette::Colour;
  if (bits == 1) {
    if (IsGray(p[0], 0) && IsGray(p[1], 255)) return TStoredPalette::BlackWhite;
    if (IsGray(p[0], 255) && IsGray(p[1], 0)) return TStoredPalette::WhiteBlack;
  } else {
    // Sixteen levels span 0 to 255 in steps of 17: entry 3 must be 51 in a ramp, 204 in an
    // inverted one, and entry 15 gives 255 or 0.
    const int32_t step = bits == 4 ? 17 : 1;
    bool ramp = true, inverted = true;
    for (int32_t i = 0; i < n; ++i) {
      ramp = ramp && IsGray(p[i], step * i);
      inverted = inverted && IsGray(p[i], 255 - step * i);
    }
    if (ramp) return TStoredPalette::GrayRamp;
    if (inverted) return TStoredPalette::InvertedRamp;
  }
  // Two-entry palettes reach this too: grays 0 and 128 give Gray.
  for (int32_t i = 0; i < n; ++i)
    if (!IsGray(p[i], p[i].rgbRed)) return TStoredPalette::Colour;
  return TStoredPalette::Gray;
}

std::unique_ptr<TDIB> PaletteColourCopy(const TDIB& Image) {
  auto d = Like(Image, pf24bit);
  ForEachEntry(Image, d, [](uint8_t* out, uint32_t x, const RGBQUAD& e) {
    out[3 * x] = e.rgbBlue;
    out[3 * x + 1] = e.rgbGreen;
    out[3 * x + 2] = e.rgbRed;
  });
  return d;
}

// Only red is taken, which equals the gray level when the entry is gray; a coloured entry loses
// its green and blue. The bytes written are levels, not source indexes, and no palette is set
// here.
std::unique_ptr<TDIB> PaletteGrayCopy(const TDIB& Image) {
  auto d = Like(Image, pf8bit);
  ForEachEntry(Image, d, [](uint8_t* out, uint32_t x, const RGBQUAD& e) { out[x] = e.rgbRed; });
  return d;
}

}  // namespace newvcl32
