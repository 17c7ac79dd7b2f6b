// Little-endian TIFFs written byte by byte, for the tests and the bench
// of what the TIFF reader may spend on a file (formats/ReaderBudgets.h).
//
//   Put16, Put32, TEntry, PutDirectory, DirectoryBytes, Header
//                        the pieces of a file: values, a directory, the header
//   TagHeavyTiff         one gray page whose private tags all point at one
//                        shared array
//   SharedStripArrayTiff many one-column pages sharing one strip array
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace fixtures {
namespace tiffbytes {

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

struct TEntry {
  uint16_t tag, type;
  uint32_t count, value;
};

// Writes a directory of `entries` (in tag order) at `at`, linking to `next`.
inline void PutDirectory(std::vector<uint8_t>& b, size_t at, const std::vector<TEntry>& entries, uint32_t next) {
  Put16(b, at, uint32_t(entries.size()));
  size_t e = at + 2;
  for (const TEntry& x : entries) {
    Put16(b, e, x.tag);
    Put16(b, e + 2, x.type);
    Put32(b, e + 4, x.count);
    Put32(b, e + 8, x.value);
    e += 12;
  }
  Put32(b, e, next);
}

inline size_t DirectoryBytes(size_t entries) { return 2 + 12 * entries + 4; }

inline std::vector<uint8_t> Header() { return {'I', 'I', 42, 0, 8, 0, 0, 0}; }

// One 8-bit gray page of width x height pixels, all of value 0x5A, in
// PackBits rows; `privateTags` tags of `tagBytes` bytes each (numbered from
// `firstTag`, of `type`) all point at one shared array.
inline std::vector<uint8_t> TagHeavyTiff(uint32_t width, uint32_t height, uint32_t privateTags, uint32_t tagBytes,
                                  uint16_t firstTag = 40000, uint16_t type = 1) {
  std::vector<uint8_t> row;
  for (uint32_t x = 0; x < width; x += 128) {
    const uint32_t run = std::min<uint32_t>(128, width - x);
    row.push_back(uint8_t(1 - int(run)));  // a run of `run` copies of the next byte
    row.push_back(0x5A);
  }
  const size_t entries = 9 + privateTags;
  const size_t dir = 8, strip = dir + DirectoryBytes(entries), shared = strip + row.size() * height;
  std::vector<uint8_t> b = Header();
  b.resize(shared + tagBytes, 0);
  for (uint32_t y = 0; y < height; ++y) std::memcpy(b.data() + strip + row.size() * y, row.data(), row.size());
  std::vector<TEntry> e = {
      {256, 4, 1, width},
      {257, 4, 1, height},
      {258, 3, 1, 8},
      {259, 3, 1, 32773},  // PackBits
      {262, 3, 1, 1},
      {273, 4, 1, uint32_t(strip)},
      {277, 3, 1, 1},
      {278, 4, 1, height},
      {279, 4, 1, uint32_t(row.size() * height)},
  };
  for (uint32_t i = 0; i < privateTags; ++i) e.push_back({uint16_t(firstTag + i), type, tagBytes, uint32_t(shared)});
  PutDirectory(b, dir, e, 0);
  return b;
}

// `pages` directories of one 1 x `strips` 8-bit page each, one strip a row,
// all sharing one strip offset array and one byte count array; every strip
// is the one byte 0x33.
inline std::vector<uint8_t> SharedStripArrayTiff(uint32_t pages, uint32_t strips) {
  const size_t entries = 8, dirs = 8, offsets = dirs + DirectoryBytes(entries) * pages, counts = offsets + 4 * strips,
               pixel = counts + 4 * size_t(strips);
  std::vector<uint8_t> b = Header();
  b.resize(pixel + 1, 0);
  b[pixel] = 0x33;
  for (uint32_t i = 0; i < strips; ++i) {
    Put32(b, offsets + 4 * i, uint32_t(pixel));
    Put32(b, counts + 4 * i, 1);
  }
  for (uint32_t p = 0; p < pages; ++p) {
    const size_t at = dirs + DirectoryBytes(entries) * p;
    const uint32_t next = p + 1 < pages ? uint32_t(at + DirectoryBytes(entries)) : 0;
    PutDirectory(b, at,
                 {{256, 4, 1, 1},
                  {257, 4, 1, strips},
                  {258, 3, 1, 8},
                  {259, 3, 1, 1},
                  {262, 3, 1, 1},
                  {273, 4, strips, uint32_t(offsets)},
                  {278, 4, 1, 1},
                  {279, 4, strips, uint32_t(counts)}},
                 next);
  }
  return b;
}

}  // namespace tiffbytes
}  // namespace fixtures
