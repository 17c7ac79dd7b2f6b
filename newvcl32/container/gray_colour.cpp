// Gray, colour and HSL access to single pixels.
//
//   TDIB::GetPixelGray, TDIB::SetPixelGray     gray level by TGrayConversionMode
//   TDIB::GetPixelRGB, TDIB::SetPixelRGB       RGBQUAD colour; nearest palette entry
//   TDIB::GetPixelHSL, TDIB::GetPixelHSLByte, TDIB::SetPixelHSL
//   RGBToHSL, HSLToRGB                          colour integers with red in bits 16-23
//   NearestPaletteEntry                         SetPixelRGB's palette search
//
// Palette images (1, 4, 8 bits) read through their palette; 24- and 32-bit
// images carry the colour in the pixel value (red in the low byte); 15- and
// 16-bit images hold a 5-5-5 word and have no palette, so their colour is
// decoded from the word and never looked up past the header.
#include <cstdlib>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

RGBQUAD ColourOfTrueColorValue(uint32_t v) {
  return RGBQUAD{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 0};
}

int32_t ColourInteger(const RGBQUAD& c) {
  return (int32_t(c.rgbRed) << 16) | (int32_t(c.rgbGreen) << 8) | int32_t(c.rgbBlue);
}

// Index of the first palette entry nearest by `distance`; only a strictly
// nearer entry replaces the best, and an exact match ends the search.
template <class Distance>
int32_t NearestPaletteIndex(const RGBQUAD* palette, int32_t colors, Distance distance) {
  int32_t best = 0;
  int32_t bestDistance = -1;
  for (int32_t i = 0; i < colors; ++i) {
    int32_t d = distance(palette[i]);
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
      if (d == 0) break;
    }
  }
  return best;
}

}  // namespace

// ---- Gray --------------------------------------------------------------

// Palette images answer the red of their entry whatever the mode, so a
// coloured palette yields its red component.
uint8_t TDIB::GetPixelGray(int32_t X, int32_t Y, TGrayConversionMode ModeIfColor) const {
  if (FColors > 0) return FPalette[uint32_t(GetPixelValue(X, Y))].rgbRed;
  RGBQUAD c = GetPixelRGB(X, Y);
  return GrayOfColor(c.rgbRed, c.rgbGreen, c.rgbBlue, ModeIfColor);
}

void TDIB::SetPixelGray(int32_t X, int32_t Y, uint8_t Value) {
  if (FColors > 0) {
    int32_t index = NearestPaletteIndex(FPalette, FColors,
                                        [Value](const RGBQUAD& e) { return std::abs(int32_t(e.rgbRed) - Value); });
    SetPixelValue(X, Y, index);
    return;
  }
  switch (BitCount()) {
    case 15:
    case 16: SetPixelValue(X, Y, RGBToColor555(Value, Value, Value)); return;
    default: SetPixelRGB(X, Y, RGBQUAD{Value, Value, Value, 0}); return;
  }
}

// ---- RGB ---------------------------------------------------------------

RGBQUAD TDIB::GetPixelRGB(int32_t X, int32_t Y) const {
  uint32_t v = uint32_t(GetPixelValue(X, Y));
  switch (BitCount()) {
    case 1:
    case 4:
    case 8: return FPalette[v];
    case 15:
    case 16: return Color555ToRGB(v);
    case 32: {
      RGBQUAD c = ColourOfTrueColorValue(v);
      c.rgbReserved = uint8_t(v >> 24);
      return c;
    }
    default: return ColourOfTrueColorValue(v);
  }
}

void TDIB::SetPixelRGB(int32_t X, int32_t Y, RGBQUAD Value) {
  uint32_t rgb = uint32_t(Value.rgbRed) | (uint32_t(Value.rgbGreen) << 8) | (uint32_t(Value.rgbBlue) << 16);
  switch (BitCount()) {
    case 1:
    case 4:
    case 8: SetPixelValue(X, Y, NearestPaletteEntry(FPalette, FColors, Value)); return;
    case 24: SetPixelValue(X, Y, int32_t(rgb)); return;
    case 32: SetPixelValue(X, Y, int32_t(rgb | (uint32_t(Value.rgbReserved) << 24))); return;
    default: return;  // 15 and 16 bits: the colour is not stored
  }
}

int32_t NearestPaletteEntry(const RGBQUAD* Palette, int32_t Colors, RGBQUAD Colour) {
  return NearestPaletteIndex(Palette, Colors, [&Colour](const RGBQUAD& e) {
    int32_t dr = int32_t(e.rgbRed) - Colour.rgbRed;
    int32_t dg = int32_t(e.rgbGreen) - Colour.rgbGreen;
    int32_t db = int32_t(e.rgbBlue) - Colour.rgbBlue;
    return dr * dr + dg * dg + db * db;
  });
}

// ---- HSL ---------------------------------------------------------------

void RGBToHSL(int32_t RGB, THSL& HSL) {
  double r = double((RGB >> 16) & 0xFF) / 255;
  double g = double((RGB >> 8) & 0xFF) / 255;
  double b = double(RGB & 0xFF) / 255;
  double mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  double mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  HSL.Luminosity = (mx + mn) / 2;
  if (mx == mn) {
    HSL.Hue = 0;
    HSL.Saturation = 0;
    return;
  }
  double d = mx - mn;
  HSL.Saturation = HSL.Luminosity < 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
  double h;
  if (r == mx) h = (g - b) / d;
  else if (g == mx) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  h /= 6;
  if (h < 0) h += 1;
  HSL.Hue = h;
}

namespace {

double HueToComponent(double t1, double t2, double t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (6 * t < 1) return t1 + (t2 - t1) * 6 * t;
  if (2 * t < 1) return t2;
  if (3 * t < 2) return t1 + (t2 - t1) * (2.0 / 3 - t) * 6;
  return t1;
}

// The 80-bit product of a double and 255 is exact, so halves round to even
// as they should.
int32_t ComponentByte(double c) { return int32_t(Round(Extended(255) * Extended(c))); }

}  // namespace

int32_t HSLToRGB(const THSL& HSL) {
  double red, green, blue;
  if (HSL.Saturation == 0) {
    red = green = blue = HSL.Luminosity;
  } else {
    double t2 = HSL.Luminosity < 0.5 ? HSL.Luminosity * (1 + HSL.Saturation)
                                     : HSL.Luminosity + HSL.Saturation - HSL.Luminosity * HSL.Saturation;
    double t1 = 2 * HSL.Luminosity - t2;
    red = HueToComponent(t1, t2, HSL.Hue + 1.0 / 3);
    green = HueToComponent(t1, t2, HSL.Hue);
    blue = HueToComponent(t1, t2, HSL.Hue - 1.0 / 3);
  }
  return ComponentByte(red) * 65536 + ComponentByte(green) * 256 + ComponentByte(blue);
}

THSL TDIB::GetPixelHSL(int32_t X, int32_t Y) const {
  THSL hsl;
  RGBToHSL(ColourInteger(GetPixelRGB(X, Y)), hsl);
  return hsl;
}

// All three components on the byte scale. Saturation is the HSL saturation
// times 255 (510 - max - min being the byte form of 2 - max - min), so a
// pure colour reaches 255.
THSLByte TDIB::GetPixelHSLByte(int32_t X, int32_t Y) const {
  RGBQUAD c = GetPixelRGB(X, Y);
  int32_t r = c.rgbRed, g = c.rgbGreen, b = c.rgbBlue;
  int32_t mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
  int32_t mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
  THSLByte out;
  out.Luminosity = uint8_t(Round(Extended(mx + mn) / 2));
  if (mx == mn) return out;
  int32_t d = mx - mn;
  int64_t hue;
  if (r == mx) hue = Round(Extended((g - b) * 43) / d);
  else if (g == mx) hue = Round(Extended((b - r) * 43) / d) + 85;
  else hue = Round(Extended((r - g) * 43) / d) + 171;
  out.Hue = uint8_t(hue & 0xFF);
  Extended s = out.Luminosity < 128 ? Extended(d) / (mx + mn) : Extended(d) / (510 - mx - mn);
  out.Saturation = uint8_t(Round(s * 255));
  return out;
}

void TDIB::SetPixelHSL(int32_t X, int32_t Y, const THSL& Value) {
  int32_t rgb = HSLToRGB(Value);
  SetPixelRGB(X, Y, RGBQUAD{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0});
}

}  // namespace newvcl32
