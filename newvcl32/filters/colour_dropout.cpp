// Colour dropout: removing what a blank form or coloured ink puts on a
// document, so that the writing remains.
//
//   TDIB::RemoveForm               whitens the receiver around every ink pixel of a blank form
//   TDIB::AddColor                 adds a constant to each colour component, capped at 255
//   TDIB::DropColors               recolours the pixels inside a hue, saturation, lightness window
//   TDIB::DropColoredInkChannel    replaces ink of one colour by the local background gray
//   TDIB::DropColoredInk           the gray of the stronger of red and blue
//
// Notes
//  1. All work in place. The colour members act on pf24bit pixels (AddColor
//     and DropColoredInk on pf8bit palettes too) and leave other formats as
//     they are; a 24-bit image without rows or columns raises EIntOverflow.
//  2. Each pixel's new colour depends on that pixel alone (DropColoredInkChannel
//     also on a background image made beforehand), so the pixels are walked
//     row by row, whatever the order.
#include <algorithm>
#include <array>
#include <memory>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

void RequirePixels(const TDIB& dib) {
  if (dib.Width() == 0 || dib.Height() == 0) throw EIntOverflow();
}

// f(R, G, B) -> (R', G', B') for every 24-bit pixel, bytes stored B, G, R.
template <class F>
void MapTrueColor(TDIB& dib, F f) {
  RequirePixels(dib);
  const uint32_t w = dib.Width(), h = dib.Height();
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* p = dib.ScanLine(int32_t(y));
    for (uint32_t x = 0; x < w; ++x, p += 3) f(p[2], p[1], p[0]);
  }
}

template <class F>
void MapPalette(TDIB& dib, F f) {
  RGBQUAD* palette = dib.Palette();
  for (int32_t i = 0; i < dib.Colors(); ++i) f(palette[i].rgbRed, palette[i].rgbGreen, palette[i].rgbBlue);
}

// Half a millimetre at the given resolution, in whole pixels.
int32_t HalfMillimetre(int32_t dpi) { return CheckedCast<int32_t>(Round(Extended(dpi) / 25.4L / 2)); }

}  // namespace

// ---- RemoveForm ----------------------------------------------------------------

// Both images 1-bit, else "This operation requires 1 bit per pixel bitmap !".
// The overlap is the master placed at (DeltaX, DeltaY), cut to the smaller
// width and height; its ink pixels closer than g to the overlap's edges are
// skipped, so every (2g + 1)-square painted lies inside the receiver.
// Notes:
//  1. g comes from the master's horizontal resolution; a negative
//     resolution (a broken header) counts as none, g = 0, rather than
//     sending the walk before the first column.
//  2. A master that is the receiver itself is read from a copy: otherwise
//     each square painted would hide the ink below it from the walk.
void TDIB::RemoveForm(const TDIB& Master, int32_t DeltaX, int32_t DeltaY) {
  RequireBitCount(*this, 1);
  RequireBitCount(Master, 1);
  std::unique_ptr<TDIB> copy;
  if (&Master == this) copy = Master.Duplicate();
  const TDIB& master = copy ? *copy : Master;

  const int32_t g = std::max(HalfMillimetre(master.XResolution()), 0);
  const int32_t w = CheckedCast<int32_t>(std::min(Width(), master.Width()));
  const int32_t h = CheckedCast<int32_t>(std::min(Height(), master.Height()));
  const int32_t xEnd = std::min(w, CheckedAdd(DeltaX, w));
  const int32_t yEnd = std::min(h, CheckedAdd(DeltaY, h));
  const int32_t xStart = std::max(DeltaX, 0);
  const int32_t yStart = std::max(DeltaY, 0);
  const int32_t xLast = CheckedSub(CheckedSub(xEnd, 1), g);
  const int32_t yLast = CheckedSub(CheckedSub(yEnd, 1), g);
  const uint32_t ink = uint32_t(master.GetBlackValue());
  const int32_t white = GetWhiteValue();

  for (int32_t x = CheckedAdd(xStart, g); x <= xLast; ++x) {
    const uint32_t mx = uint32_t(x - DeltaX);
    for (int32_t y = CheckedAdd(yStart, g); y <= yLast; ++y) {
      if (PixelRow<1>::Get(master.ScanLine(y - DeltaY), mx) != ink) continue;
      for (int32_t row = y - g; row <= y + g; ++row) DrawHorzLine1Bit(x - g, row, x + g, white);
    }
  }
}

// ---- Colour arithmetic ---------------------------------------------------------

void TDIB::AddColor(RGBQUAD C) {
  std::array<uint8_t, 256> red{}, green{}, blue{};
  for (int32_t i = 0; i < 256; ++i) {
    red[size_t(i)] = uint8_t(std::min(255, i + C.rgbRed));
    green[size_t(i)] = uint8_t(std::min(255, i + C.rgbGreen));
    blue[size_t(i)] = uint8_t(std::min(255, i + C.rgbBlue));
  }
  auto add = [&](uint8_t& r, uint8_t& g, uint8_t& b) {
    r = red[r];
    g = green[g];
    b = blue[b];
  };
  if (PixelFormat() == pf24bit) MapTrueColor(*this, add);
  else if (PixelFormat() == pf8bit) MapPalette(*this, add);
}

// The window is inclusive on all three axes (hue as a fraction of the
// circle, 0 = red). The new colour is the same for every pixel; a new
// saturation or lightness outside 0 .. 1 is taken as the nearer end, so
// that each component stays a byte.
void TDIB::DropColors(double HueStart, double HueEnd, double SatStart, double SatEnd, double LumStart, double LumEnd,
                      double NewHue, double NewSat, double NewLum) {
  if (PixelFormat() != pf24bit) return;
  THSL target;
  target.Hue = NewHue;
  target.Saturation = std::clamp(NewSat, 0.0, 1.0);
  target.Luminosity = std::clamp(NewLum, 0.0, 1.0);
  const int32_t rgb = HSLToRGB(target);  // red in bits 16 .. 23
  const uint8_t newRed = uint8_t(rgb >> 16), newGreen = uint8_t(rgb >> 8), newBlue = uint8_t(rgb);
  MapTrueColor(*this, [&](uint8_t& r, uint8_t& g, uint8_t& b) {
    THSL hsl;
    RGBToHSL((int32_t(r) << 16) | (int32_t(g) << 8) | b, hsl);
    if (HueStart <= hsl.Hue && hsl.Hue <= HueEnd && SatStart <= hsl.Saturation && hsl.Saturation <= SatEnd &&
        LumStart <= hsl.Luminosity && hsl.Luminosity <= LumEnd) {
      r = newRed;
      g = newGreen;
      b = newBlue;
    }
  });
}

// ---- Coloured ink ------------------------------------------------------------

// The flags name the ink: one flag a primary (r red, G green, B blue), two
// flags their mix (cyan, magenta, yellow); a pixel is that ink when each of
// the two component differences that define it exceeds 255 - T. All three
// flags take every pixel, none changes nothing. A chosen pixel becomes the
// gcWeighed gray of the largest packed value (red + green x 256 + blue x
// 65536) of its 9 x 9 neighbourhood: the paper around the ink.
void TDIB::DropColoredInkChannel(bool r, bool G, bool B, uint8_t T) {
  if (PixelFormat() != pf24bit) return;
  RequirePixels(*this);
  const int32_t selection = (r ? 4 : 0) | (G ? 2 : 0) | (B ? 1 : 0);
  if (selection == 0) return;
  std::unique_ptr<TDIB> background = GetMaxArea(9, 9);
  background->SetPixelFormat(pf8bit);
  const int32_t d = 255 - T;
  auto selected = [selection, d](int32_t red, int32_t green, int32_t blue) {
    switch (selection) {
      case 4: return red - blue > d && red - green > d;     // red
      case 2: return green - blue > d && green - red > d;   // green
      case 1: return blue - green > d && blue - red > d;    // blue
      case 3: return blue - red > d && green - red > d;     // cyan
      case 5: return blue - green > d && red - green > d;   // magenta
      case 6: return green - blue > d && red - blue > d;    // yellow
      default: return true;                                 // all three
    }
  };
  const uint32_t w = Width(), h = Height();
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* p = ScanLine(int32_t(y));
    const uint8_t* k = background->ScanLine(int32_t(y));
    for (uint32_t x = 0; x < w; ++x, p += 3)
      if (selected(p[2], p[1], p[0])) p[0] = p[1] = p[2] = k[x];
  }
}

// Red, blue and magenta ink become light, black ink stays black and green
// ink turns dark. Returns a colour of zeros, reserved byte included.
RGBQUAD TDIB::DropColoredInk() {
  auto drop = [](uint8_t& r, uint8_t& g, uint8_t& b) {
    const uint8_t m = std::max(r, b);
    r = g = b = m;
  };
  if (PixelFormat() == pf24bit) MapTrueColor(*this, drop);
  else if (PixelFormat() == pf8bit) MapPalette(*this, drop);
  return RGBQUAD{0, 0, 0, 0};
}

}  // namespace newvcl32
