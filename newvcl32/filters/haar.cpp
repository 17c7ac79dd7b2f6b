// One level of the two-dimensional Haar decomposition of an 8-bit image, its
// inverse, and a small gradient filter.
//
//   HaarWavelet(FinalLevel)     forward level on the top-left block of level FinalLevel
//   HaarWaveletInverse(Level)   inverse level on the same block
//   MyFilter                    mean of the right-hand and lower differences, offset by 128
//
// Notes
//  1. The block of level L is Width and Height halved L times; the bytes
//     outside it belong to the bands of earlier levels and are never touched.
//     A negative level halves nothing.
//  2. Coefficients live in the image's own bytes: an average as it is, a
//     difference as 127 + (p - q) / 2 with the half rounded toward zero, so
//     every difference coefficient stays within 0 .. 254 (p - q = -255 gives
//     0, not -1).
//  3. Each pass reads a copy of the block and writes the image, so the bands
//     it produces never feed its own inputs; with an odd block width (height)
//     the last column (row) keeps its value.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "DIBUnit.h"
#include "container/Messages.h"

namespace newvcl32 {

namespace {

struct Block {
  uint32_t w, h;
};

Block LevelBlock(const TDIB& dib, int32_t level) {
  Block b{dib.Width(), dib.Height()};
  for (int32_t i = 0; i < level && (b.w | b.h) != 0; ++i) {
    b.w >>= 1;
    b.h >>= 1;
  }
  return b;
}

// Rows y = 0 .. h - 1 of the block, first w bytes of each, one after another.
std::vector<uint8_t> CopyBlock(const TDIB& dib, Block b) {
  std::vector<uint8_t> copy(size_t(b.w) * b.h);
  for (uint32_t y = 0; y < b.h; ++y) std::memcpy(copy.data() + size_t(y) * b.w, dib.ScanLine(int32_t(y)), b.w);
  return copy;
}

inline uint8_t Average(int32_t p, int32_t q) { return uint8_t((p + q) >> 1); }
inline uint8_t Difference(int32_t p, int32_t q) { return uint8_t(127 + (p - q) / 2); }
inline uint8_t Clamp255(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

void ForwardRows(TDIB& dib, Block b) {
  const uint32_t half = b.w / 2;
  if (half == 0) return;
  std::vector<uint8_t> src(b.w);
  for (uint32_t y = 0; y < b.h; ++y) {
    uint8_t* row = dib.ScanLine(int32_t(y));
    std::memcpy(src.data(), row, b.w);
    for (uint32_t i = 0; i < half; ++i) {
      const int32_t p = src[2 * i], q = src[2 * i + 1];
      row[i] = Average(p, q);
      row[half + i] = Difference(p, q);
    }
  }
}

void ForwardColumns(TDIB& dib, Block b) {
  const uint32_t hh = b.h / 2;
  if (hh == 0 || b.w == 0) return;
  const std::vector<uint8_t> t = CopyBlock(dib, b);
  for (uint32_t j = 0; j < hh; ++j) {
    const uint8_t* p = t.data() + size_t(2 * j) * b.w;
    const uint8_t* q = p + b.w;
    uint8_t* avg = dib.ScanLine(int32_t(j));
    uint8_t* diff = dib.ScanLine(int32_t(hh + j));
    for (uint32_t x = 0; x < b.w; ++x) {
      avg[x] = Average(p[x], q[x]);
      diff[x] = Difference(p[x], q[x]);
    }
  }
}

void InverseColumns(TDIB& dib, Block b) {
  const uint32_t hh = b.h / 2;
  if (hh == 0 || b.w == 0) return;
  const std::vector<uint8_t> t = CopyBlock(dib, b);
  for (uint32_t i = 0; i < hh; ++i) {
    const uint8_t* a = t.data() + size_t(i) * b.w;
    const uint8_t* d = t.data() + size_t(hh + i) * b.w;
    uint8_t* even = dib.ScanLine(int32_t(2 * i));
    uint8_t* odd = dib.ScanLine(int32_t(2 * i + 1));
    for (uint32_t x = 0; x < b.w; ++x) {
      even[x] = Clamp255(a[x] + d[x] - 127);
      odd[x] = Clamp255(a[x] - d[x] + 127);
    }
  }
}

void InverseRows(TDIB& dib, Block b) {
  const uint32_t half = b.w / 2;
  if (half == 0) return;
  std::vector<uint8_t> src(b.w);
  for (uint32_t y = 0; y < b.h; ++y) {
    uint8_t* row = dib.ScanLine(int32_t(y));
    std::memcpy(src.data(), row, b.w);
    for (uint32_t j = 0; j < half; ++j) {
      const int32_t a = src[j], d = src[half + j];
      row[2 * j] = Clamp255(a + d - 127);
      row[2 * j + 1] = Clamp255(a - d + 127);
    }
  }
}

}  // namespace

void TDIB::HaarWavelet(int32_t FinalLevel) {
  RequireBitCount(*this, 8);
  const Block b = LevelBlock(*this, FinalLevel);
  ForwardRows(*this, b);
  ForwardColumns(*this, b);
}

void TDIB::HaarWaveletInverse(int32_t Level) {
  RequireBitCount(*this, 8);
  const Block b = LevelBlock(*this, Level);
  InverseColumns(*this, b);
  InverseRows(*this, b);
}

// MyFilter
//   Step one puts the low byte of p(x) - p(x + 1) + 128 in every column but
//   the last; step two, on every row but the last, averages that with the
//   low byte of p(y) - p(y + 1) + 128 (the sum shifted right, its low byte
//   kept). The last column keeps its own byte through step one, the last
//   row what step one left, so the bottom-right pixel is unchanged.
//   Packed 1- and 4-bit rows hold fewer bytes than pixels, so the byte walk
//   would leave the row: only images of a byte per pixel or more are taken.
void TDIB::MyFilter() {
  if (BitCount() < 8) RaiseBitDepth(8);
  const uint32_t w = Width(), h = Height();
  if (w < 2 || h < 2) throw EIntOverflow();
  std::vector<uint8_t> s(size_t(w) * h);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* p = ScanLine(int32_t(y));
    uint8_t* out = s.data() + size_t(y) * w;
    for (uint32_t x = 0; x + 1 < w; ++x) out[x] = uint8_t(int32_t(p[x]) - int32_t(p[x + 1]) + 128);
    out[w - 1] = p[w - 1];
  }
  for (uint32_t y = 0; y + 1 < h; ++y) {
    const uint8_t* p = ScanLine(int32_t(y));
    const uint8_t* below = ScanLine(int32_t(y + 1));
    uint8_t* out = s.data() + size_t(y) * w;
    for (uint32_t x = 0; x < w; ++x)
      out[x] = uint8_t((int32_t(out[x]) + int32_t(p[x]) - int32_t(below[x]) + 128) >> 1);
  }
  for (uint32_t y = 0; y < h; ++y) std::memcpy(ScanLine(int32_t(y)), s.data() + size_t(y) * w, w);
}

}  // namespace newvcl32
