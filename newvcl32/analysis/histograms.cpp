// Gray histograms of an image.
//
//   TDIB::CalcHisto            pixel path or palette path, by the image's format
//   TDIB::CalcHistoOnPixels    raw values (1, 4, 8 bits) or gray levels (24 bits)
//   TDIB::CalcHistoOnPalette   blue byte of the palette entry of each pixel
//   TDIB::CalcHSLHisto         hue, saturation and lightness of the whole image
//
// Areas are inclusive rectangles, row 0 at the top. Left = Right and
// Top = Bottom asks for the whole image (so the all-zero rectangle does, and
// one single pixel cannot be asked for); any other area is clipped to the
// image, and one with Right < Left or Bottom < Top counts nothing.
#include <algorithm>
#include <cstring>
#include <vector>

#include "DIBUnit.h"

namespace newvcl32 {

namespace {

struct TSpan {
  int32_t Left, Top, Right, Bottom;
  bool Empty() const { return Right < Left || Bottom < Top; }
};

// The whole image, with the platform's overflow check on Width - 1 and
// Height - 1 (an image without rows or columns raises EIntOverflow).
TSpan WholeImage(const TDIB& dib) {
  return TSpan{0, 0, int32_t(CheckedSub<uint32_t>(dib.Width(), 1)), int32_t(CheckedSub<uint32_t>(dib.Height(), 1))};
}

TSpan ResolveArea(const TDIB& dib, const TRect& a) {
  if (a.Left == a.Right && a.Top == a.Bottom) return WholeImage(dib);
  const int64_t w = dib.Width(), h = dib.Height();
  return TSpan{std::max(a.Left, 0), std::max(a.Top, 0), int32_t(std::min<int64_t>(a.Right, w - 1)),
               int32_t(std::min<int64_t>(a.Bottom, h - 1))};
}

using TCounts = std::array<int64_t, 256>;

// Counts the raw values of a 1-, 4- or 8-bit area into Counts.
template <int Bits>
void CountValues(const TDIB& dib, const TSpan& s, TCounts& Counts) {
  for (int32_t y = s.Top; y <= s.Bottom; ++y) {
    const uint8_t* row = dib.ScanLine(y);
    for (int32_t x = s.Left; x <= s.Right; ++x) ++Counts[PixelRow<Bits>::Get(row, uint32_t(x))];
  }
}

// Bytes of a small area: four interleaved 32-bit tables keep consecutive
// equal bytes from waiting on each other's increment; they are emptied
// before they can wrap.
void CountBytesSmall(const TDIB& dib, const TSpan& s, TCounts& Counts) {
  uint32_t part[4][256] = {};
  const int64_t width = int64_t(s.Right) - s.Left + 1;
  int64_t pending = 0;
  auto flush = [&] {
    for (int v = 0; v < 256; ++v) Counts[size_t(v)] += int64_t(part[0][v]) + part[1][v] + part[2][v] + part[3][v];
    std::fill(&part[0][0], &part[0][0] + 4 * 256, 0u);
    pending = 0;
  };
  for (int32_t y = s.Top; y <= s.Bottom; ++y) {
    if (pending + width > (int64_t(1) << 31)) flush();
    const uint8_t* p = dib.ScanLine(y) + s.Left;
    int64_t x = 0;
    for (; x + 4 <= width; x += 4) {
      ++part[0][p[x]];
      ++part[1][p[x + 1]];
      ++part[2][p[x + 2]];
      ++part[3][p[x + 3]];
    }
    for (; x < width; ++x) ++part[0][p[x]];
    pending += width;
  }
  flush();
}

// Bytes of a large area: one increment per two neighbouring bytes, in a
// table of 65536 pairs indexed by the 16-bit word the two bytes make. A
// byte table is bound at about one pixel per cycle by the memory accesses
// of its increments (read the byte, read and write the entry), not by
// arithmetic; reading the bytes two at a time and incrementing once per
// pair takes three accesses for two pixels instead of six, which is worth
// the 256 KiB table even when noisy bytes keep it in L2. The table is
// folded into Counts at the end: a pair adds its count to both its bytes,
// so which byte of the word is the left pixel does not matter. Zeroing and
// folding cost about as much as counting 40,000 pixels, hence the bound.
// Exactness: every count is an integer sum; between folds fewer than 2^31
// pixels are counted, so a pair entry, a row of entries and a column of
// entries all stay below 2^31 in their 32 bits.
constexpr int64_t kPairTableArea = int64_t(1) << 18;

void CountBytePairs(const TDIB& dib, const TSpan& s, TCounts& Counts) {
  std::vector<uint32_t> table(size_t(1) << 16);
  uint32_t* const pairs = table.data();
  const int64_t width = int64_t(s.Right) - s.Left + 1;
  int64_t pending = 0;
  auto fold = [&] {
    uint32_t column[256] = {};
    for (size_t hi = 0; hi < 256; ++hi) {
      const uint32_t* row = pairs + hi * 256;
      uint32_t sum = 0;
      for (size_t lo = 0; lo < 256; ++lo) {
        sum += row[lo];
        column[lo] += row[lo];
      }
      Counts[hi] += sum;
    }
    for (size_t v = 0; v < 256; ++v) Counts[v] += column[v];
  };
  for (int32_t y = s.Top; y <= s.Bottom; ++y) {
    if (pending + width > (int64_t(1) << 31)) {
      fold();
      std::fill(table.begin(), table.end(), 0u);
      pending = 0;
    }
    const uint8_t* p = dib.ScanLine(y) + s.Left;
    int64_t x = 0;
    auto pair = [p](int64_t i) {
      uint16_t w;
      std::memcpy(&w, p + i, 2);
      return w;
    };
    for (; x + 8 <= width; x += 8) {
      ++pairs[pair(x)];
      ++pairs[pair(x + 2)];
      ++pairs[pair(x + 4)];
      ++pairs[pair(x + 6)];
    }
    for (; x < width; ++x) ++Counts[p[x]];
    pending += width;
  }
  fold();
}

template <>
void CountValues<8>(const TDIB& dib, const TSpan& s, TCounts& Counts) {
  const int64_t area = (int64_t(s.Right) - s.Left + 1) * (int64_t(s.Bottom) - s.Top + 1);
  if (area >= kPairTableArea)
    CountBytePairs(dib, s, Counts);
  else
    CountBytesSmall(dib, s, Counts);
}

template <class GrayFn>
void CountGray24(const TDIB& dib, const TSpan& s, TCounts& Counts, GrayFn gray) {
  for (int32_t y = s.Top; y <= s.Bottom; ++y) {
    const uint8_t* p = dib.ScanLine(y) + size_t(s.Left) * 3;
    for (int32_t x = s.Left; x <= s.Right; ++x, p += 3) ++Counts[gray(p[2], p[1], p[0])];
  }
}

// Raw values of a palette image (1, 4 or 8 bits); false for other formats.
bool CountPaletteIndexes(const TDIB& dib, const TSpan& s, TCounts& Counts) {
  switch (dib.PixelFormat()) {
    case pf1bit: CountValues<1>(dib, s, Counts); return true;
    case pf4bit: CountValues<4>(dib, s, Counts); return true;
    case pf8bit: CountValues<8>(dib, s, Counts); return true;
    default: return false;
  }
}

inline size_t Bin(double v) { return size_t(Round(Extended(v) * 255)); }

}  // namespace

THistoValues TDIB::CalcHisto(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, TGrayConversionMode Mode) const {
  const TRect area = Rect(Left, Top, Right, Bottom);
  if (ResolveArea(*this, area).Empty()) return THistoValues{};  // also spares an image without a block
  if (FPixelFormat == pf24bit || (FPixelFormat == pf8bit && IsPaletteNormalized())) return CalcHistoOnPixels(area, Mode);
  return CalcHistoOnPalette(area);
}

// Notes:
//  1. pf1bit counts the palette's blue bytes, so white goes to bin 255
//     whichever index holds it (the pixel path counts the bit instead).
//  2. Formats without a palette count nothing.
THistoValues TDIB::CalcHistoOnPalette(const TRect& Area) const {
  THistoValues histo{};
  const TSpan s = ResolveArea(*this, Area);
  if (s.Empty()) return histo;
  TCounts counts{};
  if (!CountPaletteIndexes(*this, s, counts)) return histo;
  for (int32_t v = 0; v < FColors; ++v) histo[FPalette[v].rgbBlue] += counts[size_t(v)];
  return histo;
}

// Notes:
//  1. pf1bit counts the bit (bins 0 and 1), pf4bit the nibble, pf8bit the
//     byte, without looking at the palette; pf24bit the gray level by Mode.
//  2. Other formats count nothing.
THistoValues TDIB::CalcHistoOnPixels(const TRect& Area, TGrayConversionMode Mode) const {
  THistoValues histo{};
  const TSpan s = ResolveArea(*this, Area);
  if (s.Empty()) return histo;
  if (FPixelFormat == pf24bit) {
    if (Mode == gcWeighed)
      CountGray24(*this, s, histo, [](uint8_t r, uint8_t g, uint8_t b) {
        return size_t(WeighedGrayRed[r] + WeighedGrayGreen[g] + WeighedGrayBlue[b]);
      });
    else
      CountGray24(*this, s, histo, [Mode](uint8_t r, uint8_t g, uint8_t b) { return size_t(GrayOfColor(r, g, b, Mode)); });
    return histo;
  }
  CountPaletteIndexes(*this, s, histo);
  return histo;
}

// Notes:
//  1. The colour of a pixel is its palette entry (1, 4, 8 bits) or its own
//     bytes (24 and 32 bits, red in the low byte of the value); 15- and
//     16-bit pixels count as black.
//  2. Each of the three values in 0..1 goes to bin Round(v x 255), halves to
//     the even neighbour: pure red lands in 0 / 255 / 128.
void TDIB::CalcHSLHisto(THistoValues& H, THistoValues& S, THistoValues& L) const {
  H.fill(0);
  S.fill(0);
  L.fill(0);
  const TSpan s = WholeImage(*this);
  auto add = [&](uint8_t r, uint8_t g, uint8_t b, int64_t n) {
    THSL hsl;
    RGBToHSL((int32_t(r) << 16) | (int32_t(g) << 8) | b, hsl);
    H[Bin(hsl.Hue)] += n;
    S[Bin(hsl.Saturation)] += n;
    L[Bin(hsl.Luminosity)] += n;
  };

  TCounts counts{};
  if (CountPaletteIndexes(*this, s, counts)) {
    for (int32_t v = 0; v < FColors; ++v)
      if (counts[size_t(v)] > 0) add(FPalette[v].rgbRed, FPalette[v].rgbGreen, FPalette[v].rgbBlue, counts[size_t(v)]);
    return;
  }
  const int32_t step = FPixelFormat == pf24bit ? 3 : FPixelFormat == pf32bit ? 4 : 0;
  if (step == 0) {  // 15 and 16 bits
    add(0, 0, 0, int64_t(s.Right + 1) * (s.Bottom + 1));
    return;
  }
  // 24-bit pixels are stored blue, green, red; a 32-bit word holds red in its low byte.
  const int ri = step == 3 ? 2 : 0, bi = step == 3 ? 0 : 2;
  for (int32_t y = 0; y <= s.Bottom; ++y) {
    const uint8_t* p = ScanLine(y);
    for (int32_t x = 0; x <= s.Right; ++x, p += step) add(p[ri], p[1], p[bi], 1);
  }
}

}  // namespace newvcl32
