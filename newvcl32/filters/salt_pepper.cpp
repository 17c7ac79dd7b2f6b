// Single-pixel noise removal on two-level images, in place.
//
//   RemoveSalt            white pixels with four black neighbours become black
//   RemovePepper          black pixels with four white neighbours become white
//   RemoveSaltAndPepper   flips pixels of either value without a 4-connected
//                         neighbour of their value and few diagonal ones
//
// Notes
//  1. Only the inner pixels (rows and columns 1 to size - 2) change. Every
//     decision reads the values from before the call: the rows are unpacked
//     to one byte per pixel, the current and upper row from copies taken
//     before they were changed, the lower row before it is visited.
//  2. RemoveSaltAndPepper reads its border neighbours (row 0, columns 0 and
//     width - 1) from the image like every other neighbour, so a pixel next
//     to the image's edge is judged by what is really there.
//  3. Without two rows, or with more than two rows but without two columns,
//     there are no inner lines to count and the operations raise EIntOverflow;
//     exactly two rows or columns change nothing.
#include <algorithm>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

void RequireInnerLines(const TDIB& dib) {
  if (dib.Height() < 2 || (dib.Height() > 2 && dib.Width() < 2)) throw EIntOverflow();
}

// Bit values of row y, one byte per pixel.
void Unpack(const TDIB& dib, int32_t y, std::vector<uint8_t>& out) {
  const uint8_t* row = dib.ScanLine(y);
  for (size_t x = 0; x < out.size(); ++x) out[x] = uint8_t(PixelRow<1>::Get(row, uint32_t(x)));
}

// Gives every inner pixel whose bit is `from` and whose four direct
// neighbours are all `around` the bit `to`.
void FillIsolated(TDIB& dib, uint32_t from, uint32_t around, uint32_t to) {
  RequireBitCount(dib, 1);
  RequireInnerLines(dib);
  const int32_t w = int32_t(dib.Width()), h = int32_t(dib.Height());
  const size_t n = static_cast<size_t>(w);
  std::vector<uint8_t> above(n), cur(n), below(n);
  if (h < 3 || w < 3) return;
  Unpack(dib, 0, above);
  Unpack(dib, 1, cur);
  for (int32_t y = 1; y <= h - 2; ++y) {
    Unpack(dib, y + 1, below);
    uint8_t* row = dib.ScanLine(y);
    for (int32_t x = 1; x <= w - 2; ++x) {
      const size_t i = size_t(x);
      if (cur[i] == from && cur[i - 1] == around && cur[i + 1] == around && above[i] == around && below[i] == around)
        PixelRow<1>::Set(row, uint32_t(x), to);
    }
    std::swap(above, cur);
    std::swap(cur, below);
  }
}

}  // namespace

void TDIB::RemoveSalt() {
  const uint32_t white = uint32_t(GetWhiteValue()) & 1u, black = uint32_t(GetBlackValue()) & 1u;
  FillIsolated(*this, white, black, black);
}

void TDIB::RemovePepper() {
  const uint32_t white = uint32_t(GetWhiteValue()) & 1u, black = uint32_t(GetBlackValue()) & 1u;
  FillIsolated(*this, black, white, white);
}

int32_t TDIB::RemoveSaltAndPepper(int32_t MinLowConnections) {
  RequireBitCount(*this, 1);
  RequireInnerLines(*this);
  const int32_t w = int32_t(Width()), h = int32_t(Height());
  if (h < 3 || w < 3) return 0;
  const size_t n = static_cast<size_t>(w);
  std::vector<uint8_t> above(n), cur(n), below(n);
  Unpack(*this, 0, above);
  Unpack(*this, 1, cur);
  int32_t count = 0;
  for (int32_t y = 1; y <= h - 2; ++y) {
    Unpack(*this, y + 1, below);
    uint8_t* row = ScanLine(y);
    for (int32_t x = 1; x <= w - 2; ++x) {
      const size_t i = size_t(x);
      const int32_t v = cur[i];
      int32_t s4 = cur[i - 1] + cur[i + 1] + above[i] + below[i];
      int32_t sd = above[i - 1] + above[i + 1] + below[i - 1] + below[i + 1];
      if (v == 0) s4 = 4 - s4, sd = 4 - sd;
      if (s4 == 0 && sd <= MinLowConnections) {
        PixelRow<1>::Set(row, uint32_t(x), uint32_t(1 - v));
        ++count;
      }
    }
    std::swap(above, cur);
    std::swap(cur, below);
  }
  return count;
}

}  // namespace newvcl32
