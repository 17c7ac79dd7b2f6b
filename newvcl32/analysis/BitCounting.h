// Bit-counting kernels of 1-bit rows, shared by the counters, projections
// and profiles. Internal to the analysis folder.
//
//   FirstByteMask, LastByteMask   keep the run's pixels of its first/last byte
//   PopCountBytes                 set bits of n whole bytes, a word at a time
//   PopCountRun                   set bits of pixels X..X+W-1 of a row (W > 0)
//   ColumnBitCounter              set bits per pixel column over many rows
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

namespace newvcl32::bitcount {

// Indexed by X mod 8: the pixels X mod 8 .. 7 of the first byte (pixel 0 is
// the high bit).
inline uint8_t FirstByteMask(uint32_t x) { return uint8_t(0xFFu >> (x & 7)); }
// Indexed by (X + W - 1) mod 8: the pixels 0 .. (X + W - 1) mod 8.
inline uint8_t LastByteMask(uint32_t lastX) { return uint8_t(0xFF00u >> ((lastX & 7) + 1)); }

// Set bits of n whole bytes. Defined in counters.cpp, where it is built
// both for the processor's popcount instruction and without it.
uint64_t PopCountBytes(const uint8_t* p, size_t n);

// Set bits among pixels x .. x + w - 1 of a 1-bit row; w must be positive.
inline uint64_t PopCountRun(const uint8_t* row, uint32_t x, uint32_t w) {
  uint32_t lastX = x + w - 1;
  uint32_t f = x >> 3, l = lastX >> 3;
  uint8_t fm = FirstByteMask(x), lm = LastByteMask(lastX);
  if (f == l) return uint64_t(std::popcount(unsigned(row[f] & fm & lm)));
  return uint64_t(std::popcount(unsigned(row[f] & fm))) + uint64_t(std::popcount(unsigned(row[l] & lm))) +
         PopCountBytes(row + f + 1, l - f - 1);
}

// Counts set bits per pixel column of a byte range of 1-bit rows. Each byte
// of a row spreads into eight 8-bit lanes of one word, so a row costs one
// look-up and one addition per byte; the lanes are emptied every 255 rows.
class ColumnBitCounter {
public:
  // Columns 8 x firstByte .. 8 x (firstByte + nBytes) - 1.
  ColumnBitCounter(uint32_t firstByte, uint32_t nBytes)
      : first_(firstByte), lanes_(nBytes, 0), counts_(size_t(nBytes) * 8, 0) {}

  void AddRow(const uint8_t* row) {
    const uint8_t* p = row + first_;
    const uint64_t* spread = Spread();
    for (size_t i = 0, n = lanes_.size(); i < n; ++i) lanes_[i] += spread[p[i]];
    if (++pending_ == 255) Flush();
  }

  // Count of pixel column x (absolute), after all rows were added.
  uint64_t Count(uint32_t x) {
    if (pending_) Flush();
    return counts_[x - first_ * 8];
  }

private:
  static const uint64_t* Spread() {
    static const auto table = [] {
      std::vector<uint64_t> t(256);
      for (unsigned b = 0; b < 256; ++b)
        for (unsigned k = 0; k < 8; ++k) t[b] |= uint64_t((b >> (7 - k)) & 1u) << (8 * k);
      return t;
    }();
    return table.data();
  }

  void Flush() {
    for (size_t i = 0, n = lanes_.size(); i < n; ++i) {
      uint64_t v = lanes_[i];
      for (unsigned k = 0; k < 8; ++k) counts_[i * 8 + k] += (v >> (8 * k)) & 0xFFu;
      lanes_[i] = 0;
    }
    pending_ = 0;
  }

  uint32_t first_;
  unsigned pending_ = 0;
  std::vector<uint64_t> lanes_;
  std::vector<uint64_t> counts_;
};

}  // namespace newvcl32::bitcount
