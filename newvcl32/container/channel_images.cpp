// 8-bit channel images of a 24-bit image, and HSL edits in place.
//
//   TDIB::GetRedChannel, GetGreenChannel, GetBlueChannel   new images of one byte each
//   TDIB::GetRGBChannels                                   the three into given 8-bit images
//   TDIB::GetLuminosity, GetHue, GetHueByte                new images of Round(L or H x 255)
//   TDIB::GetHSLChannels                                   hue, saturation, luminosity re-made
//   TDIB::GetSaturation                                    new, sampled every XStep, YStep
//   TDIB::SetLuminosity                                    luminosity from an 8-bit image
//   TDIB::Saturate, TDIB::Desaturate                       saturation 1; gray of the red byte
//
// Every operation requires a 24-bit image and checks that before it makes
// or changes anything. A channel value is Round(component x 255), halves to
// the even neighbour.
#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

void RequireTrueColor(const TDIB& dib) {
  if (dib.PixelFormat() != pf24bit) throw Exception(kNeeds24Bit);
}

// An 8-bit image (New's ramp palette) of the given size and resolution.
std::unique_ptr<TDIB> NewChannel(uint32_t width, uint32_t height, int32_t xdpi, int32_t ydpi) {
  auto dib = std::make_unique<TDIB>();
  dib->New(int32_t(width), int32_t(height), pf8bit, xdpi, ydpi);
  return dib;
}

// Images handed in to be filled must be 8-bit and cover the source.
void RequireChannelTarget(const TDIB& target, const TDIB& source) {
  if (target.PixelFormat() != pf8bit) throw Exception(kNeeds8Bit);
  if (target.Width() < source.Width() || target.Height() < source.Height())
    throw Exception("Channel image smaller than the image !");
}

// Components of a stored pixel (bytes blue, green, red) as an HSL colour integer.
int32_t ColourAt(const uint8_t* p) { return (int32_t(p[2]) << 16) | (int32_t(p[1]) << 8) | int32_t(p[0]); }

uint8_t ByteOf(double component) { return uint8_t(Round(Extended(component) * 255)); }

// Runs f(sourcePixel, x, y) over every pixel, rows outer. Width - 1 and
// Height - 1 are checked, so an image without rows or columns raises.
template <class F>
void ForEachPixel(const TDIB& dib, F f) {
  const uint32_t lastRow = CheckedSub<uint32_t>(dib.Height(), 1);
  const uint32_t lastColumn = CheckedSub<uint32_t>(dib.Width(), 1);
  for (uint32_t y = 0; y <= lastRow; ++y) {
    uint8_t* row = dib.ScanLine(int32_t(y));
    for (uint32_t x = 0; x <= lastColumn; ++x) f(row + 3 * size_t(x), x, y);
  }
}

std::unique_ptr<TDIB> ByteChannel(const TDIB& source, int offset) {
  RequireTrueColor(source);
  auto out = NewChannel(source.Width(), source.Height(), source.XResolution(), source.YResolution());
  ForEachPixel(source, [&](const uint8_t* p, uint32_t x, uint32_t y) { out->ScanLine(int32_t(y))[x] = p[offset]; });
  return out;
}

template <class Value>
std::unique_ptr<TDIB> HslChannel(const TDIB& source, Value value) {
  RequireTrueColor(source);
  auto out = NewChannel(source.Width(), source.Height(), source.XResolution(), source.YResolution());
  ForEachPixel(source, [&](const uint8_t* p, uint32_t x, uint32_t y) {
    THSL hsl;
    RGBToHSL(ColourAt(p), hsl);
    out->ScanLine(int32_t(y))[x] = value(hsl);
  });
  return out;
}

void StoreColour(uint8_t* p, int32_t rgb) {
  p[0] = uint8_t(rgb);
  p[1] = uint8_t(rgb >> 8);
  p[2] = uint8_t(rgb >> 16);
}

}  // namespace

// ---- Red, green, blue --------------------------------------------------

std::unique_ptr<TDIB> TDIB::GetRedChannel() const { return ByteChannel(*this, 2); }
std::unique_ptr<TDIB> TDIB::GetGreenChannel() const { return ByteChannel(*this, 1); }
std::unique_ptr<TDIB> TDIB::GetBlueChannel() const { return ByteChannel(*this, 0); }

void TDIB::GetRGBChannels(TDIB& Red, TDIB& Green, TDIB& Blue) const {
  RequireTrueColor(*this);
  for (const TDIB* c : {&Red, &Green, &Blue}) RequireChannelTarget(*c, *this);
  ForEachPixel(*this, [&](const uint8_t* p, uint32_t x, uint32_t y) {
    Blue.ScanLine(int32_t(y))[x] = p[0];
    Green.ScanLine(int32_t(y))[x] = p[1];
    Red.ScanLine(int32_t(y))[x] = p[2];
  });
}

// ---- HSL channels ------------------------------------------------------

std::unique_ptr<TDIB> TDIB::GetLuminosity() const {
  return HslChannel(*this, [](const THSL& h) { return ByteOf(h.Luminosity); });
}

std::unique_ptr<TDIB> TDIB::GetHue() const {
  return HslChannel(*this, [](const THSL& h) { return ByteOf(h.Hue); });
}

std::unique_ptr<TDIB> TDIB::GetHueByte() const { return GetHue(); }

void TDIB::GetHSLChannels(TDIB& Hue, TDIB& Saturation, TDIB& Luminosity) const {
  RequireTrueColor(*this);
  for (TDIB* c : {&Hue, &Saturation, &Luminosity})
    if (c == this) throw Exception("Unable to re-make the image as its own channel !");
  for (TDIB* c : {&Hue, &Saturation, &Luminosity}) c->New(int32_t(Width()), int32_t(Height()), pf8bit, XResolution(), YResolution());
  ForEachPixel(*this, [&](const uint8_t* p, uint32_t x, uint32_t y) {
    THSL hsl;
    RGBToHSL(ColourAt(p), hsl);
    // RGBToHSL leaves hue and saturation 0 for a gray.
    Luminosity.ScanLine(int32_t(y))[x] = ByteOf(hsl.Luminosity);
    Saturation.ScanLine(int32_t(y))[x] = ByteOf(hsl.Saturation);
    Hue.ScanLine(int32_t(y))[x] = ByteOf(hsl.Hue);
  });
}

std::unique_ptr<TDIB> TDIB::GetSaturation(int32_t XStep, int32_t YStep) const {
  RequireTrueColor(*this);
  if (XStep < 1) XStep = 1;
  if (YStep < 1) YStep = 1;
  const uint32_t w = Width() / uint32_t(XStep), h = Height() / uint32_t(YStep);
  auto out = NewChannel(w, h, int32_t(Round(Extended(XResolution()) / XStep)), int32_t(Round(Extended(YResolution()) / YStep)));
  for (uint32_t j = 0; j < h; ++j) {
    const uint8_t* src = ScanLine(int32_t(j * uint32_t(YStep)));
    uint8_t* dst = out->ScanLine(int32_t(j));
    for (uint32_t i = 0; i < w; ++i) {
      THSL hsl;
      RGBToHSL(ColourAt(src + 3 * size_t(i) * uint32_t(XStep)), hsl);
      dst[i] = ByteOf(hsl.Saturation);
    }
  }
  return out;
}

// ---- Edits in place ----------------------------------------------------

void TDIB::SetLuminosity(const TDIB& Luminosity) {
  RequireTrueColor(*this);
  RequireChannelTarget(Luminosity, *this);
  ForEachPixel(*this, [&](uint8_t* p, uint32_t x, uint32_t y) {
    THSL hsl;
    RGBToHSL(ColourAt(p), hsl);
    hsl.Luminosity = double(Luminosity.ScanLine(int32_t(y))[x]) / 255;
    StoreColour(p, HSLToRGB(hsl));
  });
}

// A gray (hue 0) becomes a red of its luminosity: (128, 128, 128) gives
// (255, 1, 1); black and white stay.
void TDIB::Saturate() {
  RequireTrueColor(*this);
  ForEachPixel(*this, [](uint8_t* p, uint32_t, uint32_t) {
    THSL hsl;
    RGBToHSL(ColourAt(p), hsl);
    hsl.Saturation = 1;
    StoreColour(p, HSLToRGB(hsl));
  });
}

void TDIB::Desaturate() {
  RequireTrueColor(*this);
  ForEachPixel(*this, [](uint8_t* p, uint32_t, uint32_t) { p[0] = p[1] = p[2]; });
}

}  // namespace newvcl32
