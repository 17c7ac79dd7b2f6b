// Cleaning of gray and colour scans, in place.
//
//   TDIB::RemoveGrayNoise      regions of similar gray flattened to their mean;
//                              lone pixels take their closest diagonal neighbour
//   TDIB::RemoveBleedThrough   pixels of the background's hue and saturation, a
//                              little darker than it, lifted to its lightness
//
// Notes
//  1. RemoveGrayNoise grows its regions with the engine of
//     SegmentBlobFullConnectedGray, so both flatten the same regions.
//  2. RemoveBleedThrough reads the background value as a pixel value of the
//     image: the colour of that palette entry for 1, 4 and 8 bits, red in the
//     low byte for 24 and 32 bits. 15- and 16-bit images are left as they are.
//  3. Show-through is a property of a colour, so a palette image decides
//     once per palette entry and remaps its indexes, and a direct-colour
//     image keeps a memo of its colours.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DIBUnit.h"
#include "analysis/ColourMemo.h"
#include "analysis/components_engine.h"

namespace newvcl32 {

namespace {

constexpr const char* kNeeds8Bit = "This operation requires 8 bit per pixel bitmap !";

inline int32_t ColourInteger(const RGBQUAD& c) {
  return (int32_t(c.rgbRed) << 16) | (int32_t(c.rgbGreen) << 8) | int32_t(c.rgbBlue);
}

inline RGBQUAD ColourOfInteger(int32_t rgb) { return RGBQUAD{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0}; }

// The value of the diagonal neighbour of (x, y) nearest in gray to the pixel
// itself, columns x - 1 then x + 1, rows y - 1 then y + 1 within each; the
// first of equal distances wins. The pixel's own value without one.
uint8_t ClosestDiagonal(const TDIB& dib, int32_t x, int32_t y) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  const uint8_t own = dib.ScanLine(y)[x];
  uint8_t best = own;
  int32_t bestDistance = -1;
  for (int32_t nx : {x - 1, x + 1}) {
    if (nx < 0 || nx >= w) continue;
    for (int32_t ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= h) continue;
      const uint8_t v = dib.ScanLine(ny)[nx];
      const int32_t d = std::abs(int32_t(v) - int32_t(own));
      if (bestDistance < 0 || d < bestDistance) {
        best = v;
        bestDistance = d;
      }
    }
  }
  return best;
}

// The show-through test against the background's hue, saturation and
// lightness, and the lifted colour.
class TBleedRule {
public:
  TBleedRule(const THSL& background, int32_t threshold)
      : bg_(background), low_(Extended(255 - threshold) / 255 * background.Luminosity) {}

  // True, with the lifted colour integer in `lifted`, for a show-through colour.
  bool Lift(int32_t rgb, int32_t& lifted) const {
    THSL c;
    RGBToHSL(rgb, c);
    if (!(std::fabs(c.Saturation - bg_.Saturation) < 0.15 && std::fabs(c.Hue - bg_.Hue) < 0.08 &&
          Extended(c.Luminosity) >= low_ && c.Luminosity <= bg_.Luminosity))
      return false;
    c.Luminosity = bg_.Luminosity;
    lifted = HSLToRGB(c);
    return true;
  }

private:
  THSL bg_;
  Extended low_;
};

}  // namespace

int32_t TDIB::RemoveGrayNoise(int32_t DeltaThreshold) {
  if (FPixelFormat != pf8bit) throw Exception(kNeeds8Bit);
  int32_t tolerance = DeltaThreshold;
  if (tolerance < 0) {
    THistoValues deltas;
    CalcDeltaHistoFull(deltas);
    tolerance = OtsuThreshold(deltas, 0);
  }
  int32_t writes = 0;
  components::ForEachGrayRegion(*this, tolerance, [&](const std::vector<TPoint>& points, int64_t sum) {
    const int32_t n = int32_t(points.size());
    const uint8_t value = n == 1 ? ClosestDiagonal(*this, points[0].X, points[0].Y) : uint8_t(sum / n);
    for (const TPoint& p : points) ScanLine(p.Y)[p.X] = value;
    writes = CheckedAdd(writes, n);
  });
  return writes;
}

void TDIB::RemoveBleedThrough(int32_t Threshold) {
  const int32_t bits = BitCount();
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return;
  const int32_t t = std::clamp(Threshold, 0, 255);
  const int32_t background = GetBackGroundColor();
  RGBQUAD bgColour;
  if (bits <= 8) bgColour = FPalette[background];
  else bgColour = RGBQUAD{uint8_t(background >> 16), uint8_t(background >> 8), uint8_t(background), 0};
  THSL bg;
  RGBToHSL(ColourInteger(bgColour), bg);
  const TBleedRule rule(bg, t);
  const int32_t w = int32_t(Width()), h = int32_t(Height());

  if (bits <= 8) {
    std::vector<uint8_t> remap(static_cast<size_t>(FColors));
    bool any = false;
    for (int32_t i = 0; i < FColors; ++i) {
      int32_t lifted;
      remap[size_t(i)] = uint8_t(i);
      if (!rule.Lift(ColourInteger(FPalette[i]), lifted)) continue;
      remap[size_t(i)] = uint8_t(NearestPaletteEntry(FPalette, FColors, ColourOfInteger(lifted)));
      any = any || remap[size_t(i)] != i;
    }
    if (!any) return;
    DispatchBitCount(bits, [&](auto px) {
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = ScanLine(y);
        for (int32_t x = 0; x < w; ++x) px.Set(row, uint32_t(x), remap[px.Get(row, uint32_t(x))]);
      }
    });
    return;
  }

  DispatchBitCount(bits, [&](auto px) {
    constexpr int kBits = decltype(px)::Bits;
    if constexpr (kBits == 24 || kBits == 32) {
      // The new pixel value of a colour, or kKeep; red sits in the low byte
      // of the pixel value and in bits 16-23 of the colour integer.
      static constexpr uint32_t kKeep = 0xFFFFFFFFu;
      const auto decide = [&rule](uint32_t v) {
        int32_t lifted;
        if (!rule.Lift((int32_t(v & 0xFF) << 16) | int32_t(v & 0xFF00) | int32_t((v >> 16) & 0xFF), lifted)) return kKeep;
        return ((uint32_t(lifted) >> 16) & 0xFF) | (uint32_t(lifted) & 0xFF00) | ((uint32_t(lifted) & 0xFF) << 16);
      };
      TColourMemo<uint32_t> memo;
      for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = ScanLine(y);
        for (int32_t x = 0; x < w; ++x) {
          const uint32_t value = memo.Get(px.Get(row, uint32_t(x)), decide);
          if (value != kKeep) px.Set(row, uint32_t(x), value);
        }
      }
    }
  });
}

}  // namespace newvcl32
