// Gray and sepia in the image's own format; colour images composed from channels.
//
//   TDIB::ConvertToGrayScale            weighed gray; 4/8 bits through the palette
//   TDIB::ConvertToSepia                24 bits tinted: gray, gray + d, gray + 2d
//   TDIB::SetRGBChannels                three channel images into this 24-bit image
//   TDIB::NewColorImageFromChannels     a new 24-bit image from red, green, blue
//   TDIB::NewColorImageFromPR2Channels  a new 24-bit image from red, green and red-green
//
// A channel image's value is its pixel value: 8 bits as they are, 4 bits
// times 17 (15 becomes 255), other depths by their low byte.
#include <algorithm>
#include <cstdlib>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

void RequireTrueColor(const TDIB& dib) {
  if (dib.PixelFormat() != pf24bit) throw Exception(kNeeds24Bit);
}

void RequireSameBitCount(const TDIB& a, const TDIB& b, const TDIB& c, const char* message) {
  if (a.BitCount() != b.BitCount() || a.BitCount() != c.BitCount()) throw Exception(message);
}

// Composes the pixels of `target` (24 bits) from three channels of one bit
// count, each at least as large as the target; compose(v0, v1, v2, out)
// writes the stored bytes blue, green, red from the three scaled values.
template <class Compose>
void ComposeFromChannels(TDIB& target, const TDIB& c0, const TDIB& c1, const TDIB& c2, Compose compose) {
  const int64_t factor = c0.BitCount() == 4 ? 17 : 1;
  const uint32_t width = target.Width(), height = target.Height();
  DispatchBitCount(c0.BitCount(), [&](auto px) {
    using Px = decltype(px);
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t* r0 = c0.ScanLine(int32_t(y));
      const uint8_t* r1 = c1.ScanLine(int32_t(y));
      const uint8_t* r2 = c2.ScanLine(int32_t(y));
      uint8_t* out = target.ScanLine(int32_t(y));
      for (uint32_t x = 0; x < width; ++x) {
        // Unsigned values: a 32-bit word with its top bit set stays positive.
        int64_t v0 = factor * Px::Get(r0, x), v1 = factor * Px::Get(r1, x), v2 = factor * Px::Get(r2, x);
        compose(v0, v1, v2, out + 3 * size_t(x));
      }
    }
  });
}

void RequireChannelCovers(const TDIB& channel, uint32_t width, uint32_t height) {
  if (channel.Empty() || channel.Width() < width || channel.Height() < height)
    throw Exception("Channel image smaller than the image !");
}

// The channels may alias this image, which New replaces: keep a copy then.
struct ChannelSources {
  std::unique_ptr<TDIB> copy;
  const TDIB* c[3];
  ChannelSources(const TDIB& self, const TDIB& a, const TDIB& b, const TDIB& d) : c{&a, &b, &d} {
    for (const TDIB*& p : c)
      if (p == &self) {
        if (!copy) copy = self.Duplicate();
        p = copy.get();
      }
  }
};

}  // namespace

// ---- Gray and sepia ----------------------------------------------------

// At 4 bits the new ramp is New's 0, 16 .. 240, and each index goes to the
// ramp level nearest its old entry's weighed gray (ties to the lower index).
void TDIB::ConvertToGrayScale() {
  if (FPixelFormat == pf4bit || FPixelFormat == pf8bit) {
    if (IsPaletteNormalized()) return;
    TGrayLut lut{};
    for (int32_t i = 0; i < FColors; ++i) {
      RGBQUAD& e = FPalette[i];
      uint8_t gray = uint8_t(WeighedGrayRed[e.rgbRed] + WeighedGrayGreen[e.rgbGreen] + WeighedGrayBlue[e.rgbBlue]);
      lut[size_t(i)] = FColors == 16 ? uint8_t(std::min((gray + 7) / 16, 15)) : gray;
      uint8_t level = uint8_t(Round(Extended(i) * 256 / FColors));
      e.rgbBlue = e.rgbGreen = e.rgbRed = level;
    }
    ApplyLUT(lut);
  } else if (FPixelFormat == pf24bit) {
    const uint32_t lastRow = CheckedSub<uint32_t>(Height(), 1);
    const uint32_t lastColumn = CheckedSub<uint32_t>(Width(), 1);
    for (uint32_t y = 0; y <= lastRow; ++y) {
      uint8_t* p = ScanLine(int32_t(y));
      for (uint32_t x = 0; x <= lastColumn; ++x, p += 3)
        p[0] = p[1] = p[2] = uint8_t(WeighedGrayRed[p[2]] + WeighedGrayGreen[p[1]] + WeighedGrayBlue[p[0]]);
    }
  }
}

void TDIB::ConvertToSepia(uint8_t Depth) {
  SetPixelFormat(pf24bit);
  if (FPixelFormat != pf24bit) return;  // 15 and 16 bits stay as they are
  const uint32_t lastRow = CheckedSub<uint32_t>(Height(), 1);
  const uint32_t lastColumn = CheckedSub<uint32_t>(Width(), 1);
  for (uint32_t y = 0; y <= lastRow; ++y) {
    uint8_t* p = ScanLine(int32_t(y));
    for (uint32_t x = 0; x <= lastColumn; ++x, p += 3) {
      uint32_t g = RoundThirdOf(uint32_t(p[0]) + p[1] + p[2]);
      p[0] = uint8_t(g);
      p[1] = uint8_t(std::min<uint32_t>(g + Depth, 255));
      p[2] = uint8_t(std::min<uint32_t>(g + 2u * Depth, 255));
    }
  }
}

// ---- Composition -------------------------------------------------------

void TDIB::SetRGBChannels(const TDIB& Red, const TDIB& Green, const TDIB& Blue) {
  RequireSameBitCount(Red, Green, Blue, "R, G and B channels havent same bit depth !");
  RequireTrueColor(*this);
  for (const TDIB* c : {&Red, &Green, &Blue}) RequireChannelCovers(*c, Width(), Height());
  ComposeFromChannels(*this, Red, Green, Blue, [](int64_t r, int64_t g, int64_t b, uint8_t* out) {
    out[0] = uint8_t(b);
    out[1] = uint8_t(g);
    out[2] = uint8_t(r);
  });
}

void TDIB::NewColorImageFromChannels(const TDIB& Red, const TDIB& Green, const TDIB& Blue) {
  RequireSameBitCount(Red, Green, Blue, "R, G and B channels havent same bit depth !");
  for (const TDIB* c : {&Red, &Green, &Blue}) RequireChannelCovers(*c, 0, 0);
  ChannelSources src(*this, Red, Green, Blue);
  const TDIB &r = *src.c[0], &g = *src.c[1], &b = *src.c[2];
  New(int32_t(std::min({r.Width(), g.Width(), b.Width()})), int32_t(std::min({r.Height(), g.Height(), b.Height()})),
      pf24bit, r.XResolution(), r.YResolution());
  SetRGBChannels(r, g, b);
}

// Blue is estimated from how far the brightest of red, green and red-green
// (x 1.1) stands above their weighed mean; a near-neutral pixel takes the
// red-green level as its blue.
void TDIB::NewColorImageFromPR2Channels(const TDIB& Red, const TDIB& Green, const TDIB& RedGreen) {
  RequireSameBitCount(Red, Green, RedGreen, "R, G and RG channels havent same bit depth !");
  for (const TDIB* c : {&Red, &Green, &RedGreen}) RequireChannelCovers(*c, 0, 0);
  ChannelSources src(*this, Red, Green, RedGreen);
  const TDIB &r = *src.c[0], &g = *src.c[1], &rgc = *src.c[2];
  // T[k]: the largest level whose weighed blue is k (k = 0 .. 28), else k.
  uint8_t blueOf[256];
  for (int k = 0; k < 256; ++k) blueOf[k] = uint8_t(k);
  for (int i = 0; i < 256; ++i) blueOf[WeighedGrayBlue[size_t(i)]] = uint8_t(i);

  New(int32_t(std::min({r.Width(), g.Width(), rgc.Width()})), int32_t(std::min({r.Height(), g.Height(), rgc.Height()})),
      pf24bit, r.XResolution(), r.YResolution());
  ComposeFromChannels(*this, r, g, rgc, [&blueOf](int64_t rv, int64_t gv, int64_t rgv, uint8_t* out) {
    const int32_t red = int32_t(rv & 0xFF), green = int32_t(gv & 0xFF);
    const int32_t rg = int32_t(std::min<int64_t>(Round(Extended(rgv) * 1.1L), 255));
    const int32_t m = std::max({red, green, rg});
    const int32_t d = m - int32_t(Round(0.59L * green + 0.30L * red + 0.11L * rg));
    int32_t blue = d > 0 ? blueOf[d] : 0;
    if (std::abs(red - green) < 28 && std::abs(green - rg) < 28) blue = rg;
    out[0] = uint8_t(blue);
    out[1] = uint8_t(green);
    out[2] = uint8_t(red);
  });
}

}  // namespace newvcl32
