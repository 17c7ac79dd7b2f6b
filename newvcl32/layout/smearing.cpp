// Run-length smearing of dark pixels: light gaps of at most SmearDist pixels
// between two dark pixels of a row (or of a column) are filled.
//
//   Smear            picks the worker for the pixel format; nullptr for others
//   Smear1BitHorz    1-bit, along rows, on a new copy
//   Smear1BitVert    1-bit, along columns, in place
//   Smear4Bit        4-bit, along rows, on a new copy
//   Smear8Bit        8-bit, along rows, on a new copy; bytes <= 128 are dark
//   Smear24Bit       24-bit, along rows, on a new copy
//
// Notes
//  1. One walk serves every worker. Reads and writes of the row workers go to
//     the same copy; because the walk jumps to the dark end of each filled
//     span, every read still sees the pixels as they were before the call.
//  2. The last two pixels of a line never start a gap (they may end one).
//  3. SmearDist <= 0 fills nothing; x + SmearDist overflowing raises
//     EIntOverflow.
#include <algorithm>

#include "DIBUnit.h"
#include "container/PixelRow.h"

namespace newvcl32 {

namespace {

// Walks one line of n pixels; Fill(a, b) paints a .. b with the dark value.
template <class IsDark, class Fill>
void SmearLine(int32_t n, int32_t dist, IsDark dark, Fill fill) {
  int32_t x = 0;
  while (x < n - 2) {
    if (!dark(x)) {
      ++x;
      continue;
    }
    int32_t x2 = std::min(CheckedAdd(x, dist), n - 1);
    while (x2 > x && !dark(x2)) --x2;
    if (x2 > x) {
      fill(x, x2);
      x = x2;
    } else {
      ++x;
    }
  }
}

// Smears every row of dib with the row reader of depth Bits; dark decides
// on a pixel value, fill paints a span of row y.
template <int Bits, class IsDarkValue, class Fill>
void SmearRows(const TDIB& dib, int32_t dist, IsDarkValue darkValue, Fill fill) {
  const int32_t w = CheckedCast<int32_t>(dib.Width());
  const int32_t h = CheckedCast<int32_t>(dib.Height());
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* row = dib.ScanLine(y);
    SmearLine(
        w, dist, [&](int32_t x) { return darkValue(PixelRow<Bits>::Get(row, uint32_t(x))); },
        [&](int32_t a, int32_t b) { fill(a, b, y); });
  }
}

}  // namespace

std::unique_ptr<TDIB> TDIB::Smear(int32_t SmearDist) {
  switch (PixelFormat()) {
    case pf1bit: return Smear1BitHorz(SmearDist);
    case pf4bit: return Smear4Bit(SmearDist);
    case pf8bit: return Smear8Bit(SmearDist);
    case pf24bit: return Smear24Bit(SmearDist);
    default: return nullptr;
  }
}

std::unique_ptr<TDIB> TDIB::Smear1BitHorz(int32_t SmearDist) {
  const uint32_t black = uint32_t(GetBlackValue());
  auto c = Duplicate();
  TDIB& d = *c;
  SmearRows<1>(d, SmearDist, [black](uint32_t v) { return v == black; },
               [&d, black](int32_t a, int32_t b, int32_t y) { d.DrawHorzLine1Bit(a, y, b, int32_t(black)); });
  return c;
}

void TDIB::Smear1BitVert(int32_t SmearDist) {
  const uint32_t black = uint32_t(GetBlackValue());
  auto src = Duplicate();
  const int32_t w = CheckedCast<int32_t>(Width());
  const int32_t h = CheckedCast<int32_t>(Height());
  uint8_t* const* rows = src->LineBits();
  for (int32_t x = 0; x < w; ++x)
    SmearLine(
        h, SmearDist, [&](int32_t y) { return PixelRow<1>::Get(rows[y], uint32_t(x)) == black; },
        [&](int32_t a, int32_t b) { DrawVertLine1Bit(x, a, b, int32_t(black)); });
}

std::unique_ptr<TDIB> TDIB::Smear4Bit(int32_t SmearDist) {
  const uint32_t black = uint32_t(GetBlackValue());
  auto c = Duplicate();
  TDIB& d = *c;
  SmearRows<4>(d, SmearDist, [black](uint32_t v) { return v == black; },
               [&d, black](int32_t a, int32_t b, int32_t y) { d.DrawLine(a, y, b, y, int32_t(black)); });
  return c;
}

// The byte is taken as a gray level whatever the palette says.
std::unique_ptr<TDIB> TDIB::Smear8Bit(int32_t SmearDist) {
  auto c = Duplicate();
  TDIB& d = *c;
  SmearRows<8>(d, SmearDist, [](uint32_t v) { return v <= 128; },
               [&d](int32_t a, int32_t b, int32_t y) { d.DrawHorzLine8Bit(a, y, b, 0); });
  return c;
}

std::unique_ptr<TDIB> TDIB::Smear24Bit(int32_t SmearDist) {
  const uint32_t black = uint32_t(GetBlackValue());
  auto c = Duplicate();
  TDIB& d = *c;
  SmearRows<24>(d, SmearDist, [black](uint32_t v) { return v == black; },
                [&d, black](int32_t a, int32_t b, int32_t y) { d.DrawLine(a, y, b, y, int32_t(black)); });
  return c;
}

}  // namespace newvcl32
