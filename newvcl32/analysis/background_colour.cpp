// Background and ink colour estimates, lightness smoothing along a path and
// the drawing of a gray histogram.
//
//   TDIB::GetBackGroundColor    the most frequent light value of the image
//   TDIB::GetForegroundColor    the most frequent dark value of the image
//   TDIB::SmoothPath            window-mean lightness along a path and a band around it
//   TDIB::DrawHistoNormalized   a histogram as black bars, the largest bin full width
//
// Notes
//  1. Light and dark are decided against the Otsu level (margin 0) of the
//     gcWeighed histogram of the whole image. A 1-bit image answers its white
//     or black value; an 8-bit image the mode of its histogram on the light
//     (dark) side; other formats the colour rebuilt from the modes of the
//     hue, saturation and lightness levels of their light (dark) pixels.
//     The level itself is the top of Otsu's lower class, so it counts with
//     that class: ink at exactly that level (all the ink of a two-level
//     page) is ink, never paper.
//  2. An 8-bit image is counted by its pixel values: with the gray ramp they
//     are the gray levels, and with white at index 0 (a min-is-white ramp)
//     the light side is the low values, which only the values show.
//  3. Every result is a pixel value the caller can paint with: a colour of a
//     4-bit image becomes the index of its nearest palette entry.
//  4. A lightness level is Round(L x 255) of the HSL lightness, the binning
//     of CalcHSLHisto.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"
#include "analysis/ColourMemo.h"

namespace newvcl32 {

namespace {

inline int32_t Level(double v) { return int32_t(Round(Extended(v) * 255)); }

inline int32_t ColourInteger(uint8_t r, uint8_t g, uint8_t b) {
  return (int32_t(r) << 16) | (int32_t(g) << 8) | int32_t(b);
}

// Which pixels a colour estimate counts, and from which end the lightness
// mode is searched (ties keep the bin found first).
struct TSide {
  bool Light;  // lightness level above T (else T and below)
  bool LightnessFromTop;
};

// The hue, saturation and lightness levels of a colour.
struct TLevels {
  int16_t H = 0, S = 0, L = 0;
};

TLevels LevelsOf(int32_t rgb) {
  THSL hsl;
  RGBToHSL(rgb, hsl);
  return TLevels{int16_t(Level(hsl.Hue)), int16_t(Level(hsl.Saturation)), int16_t(Level(hsl.Luminosity))};
}

struct THSLHistos {
  THistoValues H{}, S{}, L{};
  void Add(const TLevels& c, int32_t t, TSide side, int64_t n) {
    if (side.Light ? c.L <= t : c.L > t) return;
    H[size_t(c.H)] += n;
    S[size_t(c.S)] += n;
    L[size_t(c.L)] += n;
  }
};

// First bin from the bottom (or the top) whose count no other bin exceeds.
int32_t Mode(const THistoValues& h, bool fromTop) {
  int32_t best = fromTop ? 255 : 0;
  if (fromTop) {
    for (int32_t b = 254; b >= 0; --b)
      if (h[size_t(b)] > h[size_t(best)]) best = b;
  } else {
    for (int32_t b = 1; b < 256; ++b)
      if (h[size_t(b)] > h[size_t(best)]) best = b;
  }
  return best;
}

// The best bin of lo..hi, starting from `start`: strictly greater replaces,
// lowest bin first.
int32_t ModeInRange(const THistoValues& h, int32_t lo, int32_t hi, int32_t start) {
  int32_t best = start;
  for (int32_t b = lo; b <= hi; ++b)
    if (h[size_t(b)] > h[size_t(best)]) best = b;
  return best;
}

// Counts the colours of every pixel into the HSL histograms. Palette images
// count their indexes first and convert each used entry once; direct colours
// go through a memo of their levels.
void CollectColours(const TDIB& dib, int32_t t, TSide side, THSLHistos& out) {
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  DispatchBitCount(dib.BitCount(), [&](auto px) {
    constexpr int bits = decltype(px)::Bits;
    if constexpr (bits <= 8) {
      std::vector<int64_t> counts(size_t(1) << bits, 0);
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = dib.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) ++counts[px.Get(row, uint32_t(x))];
      }
      const RGBQUAD* pal = dib.Palette();
      for (size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 0)
          out.Add(LevelsOf(ColourInteger(pal[i].rgbRed, pal[i].rgbGreen, pal[i].rgbBlue)), t, side, counts[i]);
    } else {
      TColourMemo<TLevels> memo;
      const auto levels = [](uint32_t v) {
        if constexpr (bits == 16) {
          const RGBQUAD c = Color555ToRGB(v);
          return LevelsOf(ColourInteger(c.rgbRed, c.rgbGreen, c.rgbBlue));
        } else {
          return LevelsOf(ColourInteger(uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16)));  // red in the low byte
        }
      };
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* row = dib.ScanLine(y);
        for (int32_t x = 0; x < w; ++x) out.Add(memo.Get(px.Get(row, uint32_t(x)), levels), t, side, 1);
      }
    }
  });
}

// The colour integer (red in bits 16-23) as a pixel value of `dib`.
int32_t PixelValueOfColour(const TDIB& dib, int32_t rgb) {
  const uint8_t r = uint8_t(rgb >> 16), g = uint8_t(rgb >> 8), b = uint8_t(rgb);
  switch (dib.BitCount()) {
    case 1:
    case 4:
    case 8: return NearestPaletteEntry(dib.Palette(), dib.Colors(), RGBQUAD{b, g, r, 0});
    case 15:
    case 16: return RGBToColor555(r, g, b);
    default: return int32_t(r) + int32_t(g) * 256 + int32_t(b) * 65536;
  }
}

int32_t EstimateColour(const TDIB& dib, TSide side) {
  // Both histograms raise EIntOverflow for an image without rows or columns.
  const bool bytes = dib.PixelFormat() == pf8bit;
  const THistoValues histo =
      bytes ? dib.CalcHistoOnPixels(Rect(0, 0, 0, 0), gcWeighed) : dib.CalcHisto(0, 0, 0, 0, gcWeighed);
  const int32_t t = OtsuThreshold(histo, 0);
  if (bytes) {
    // A white value of 0 means the values run the other way round. The
    // level belongs to the lower class, so the upper side starts above it.
    const bool inverted = dib.GetWhiteValue() == 0;
    if (side.Light) return inverted ? ModeInRange(histo, 0, t, 255) : ModeInRange(histo, t + 1, 255, 255);
    return inverted ? ModeInRange(histo, t + 1, 255, 255) : ModeInRange(histo, 0, t, 0);
  }
  THSLHistos hsl;
  CollectColours(dib, t, side, hsl);
  THSL mode;
  mode.Hue = double(Extended(Mode(hsl.H, false)) / 255);
  mode.Saturation = double(Extended(Mode(hsl.S, false)) / 255);
  mode.Luminosity = double(Extended(Mode(hsl.L, side.LightnessFromTop)) / 255);
  return PixelValueOfColour(dib, HSLToRGB(mode));
}

}  // namespace

int32_t TDIB::GetBackGroundColor() const {
  if (FPixelFormat == pf1bit) return GetWhiteValue();
  return EstimateColour(*this, TSide{true, false});
}

int32_t TDIB::GetForegroundColor() const {
  if (FPixelFormat == pf1bit) return GetBlackValue();
  return EstimateColour(*this, TSide{false, true});
}

// Notes:
//  1. Every window reads the image as it was on entry. A pixel is rewritten
//     at most once, and only after its own window (which holds it) has
//     cached its entry level, so the cache of entry levels stands in for a
//     copy of the image: pixels not yet rewritten still hold their entry
//     colour.
//  2. The work list keeps no repeats: pass k recolours the pixels first
//     reached from the windows of pass k - 1, which covers every pixel within
//     (Iterations - 1) x Radius columns and rows of a listed point.
//  3. The first pass always runs; Iterations below 2 recolour the listed
//     points only.
void TDIB::SmoothPath(const TPointList& PointList, int32_t Radius, int32_t Iterations) {
  if (FPixelFormat == pf1bit) return;
  if (Radius < 0) throw EInvalidOp();  // an empty window: 0 / 0
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (w <= 0 || h <= 0) return;
  const size_t cells = size_t(w) * size_t(h);
  std::vector<int16_t> entryLevel(cells, -1);
  std::vector<uint8_t> queued(cells, 0);
  auto index = [w](int32_t x, int32_t y) { return size_t(y) * size_t(w) + size_t(x); };
  auto colourOf = [this](int32_t x, int32_t y) {
    const RGBQUAD c = GetPixelRGB(x, y);
    return ColourInteger(c.rgbRed, c.rgbGreen, c.rgbBlue);
  };
  auto levelAt = [&](int32_t x, int32_t y) {
    int16_t& l = entryLevel[index(x, y)];
    if (l < 0) {
      THSL hsl;
      RGBToHSL(colourOf(x, y), hsl);
      l = int16_t(Level(hsl.Luminosity));
    }
    return l;
  };

  std::vector<TPoint> current, next;
  for (int32_t i = 0; i < PointList.Count(); ++i) {
    const TPoint p = PointList.getAsTPoint(i);
    if (p.X < 0 || p.Y < 0 || p.X >= w || p.Y >= h) continue;
    uint8_t& q = queued[index(p.X, p.Y)];
    if (q) continue;
    q = 1;
    current.push_back(p);
  }

  const int32_t passes = std::max(Iterations, 1);
  for (int32_t pass = 1; pass <= passes && !current.empty(); ++pass) {
    const bool expand = pass < passes;
    next.clear();
    for (const TPoint& p : current) {
      const int32_t x0 = std::max(p.X - Radius, 0), x1 = int32_t(std::min<int64_t>(int64_t(p.X) + Radius, w - 1));
      const int32_t y0 = std::max(p.Y - Radius, 0), y1 = int32_t(std::min<int64_t>(int64_t(p.Y) + Radius, h - 1));
      int64_t sum = 0;
      for (int32_t y = y0; y <= y1; ++y)
        for (int32_t x = x0; x <= x1; ++x) {
          sum += levelAt(x, y);
          if (expand) {
            uint8_t& q = queued[index(x, y)];
            if (!q) {
              q = 1;
              next.push_back(Point(x, y));
            }
          }
        }
      const int64_t count = int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
      THSL hsl;
      RGBToHSL(colourOf(p.X, p.Y), hsl);
      hsl.Luminosity = double(Extended(sum) / count / 255);
      const int32_t rgb = HSLToRGB(hsl);
      SetPixelRGB(p.X, p.Y, RGBQUAD{uint8_t(rgb), uint8_t(rgb >> 8), uint8_t(rgb >> 16), 0});
    }
    current.swap(next);
  }
}

void TDIB::DrawHistoNormalized(THistoValues H) {
  const int64_t largest = *std::max_element(H.begin(), H.end());
  const Extended scale = FDiv<Extended>(Extended(Width()), Extended(largest));
  BlankAll();
  const int32_t black = GetBlackValue();
  const int64_t lastColumn = int64_t(Width()) - 1;
  const int32_t rows = int32_t(std::min<uint32_t>(Height(), 256));
  for (int32_t i = 0; i < rows; ++i) {
    const int64_t count = H[size_t(i)];
    if (count > 0) DrawLine(0, i, int32_t(std::min<int64_t>(Trunc(Extended(count) * scale), lastColumn)), i, black);
  }
}

}  // namespace newvcl32
