// Per-depth pixel access on one row, for loops that bind the depth once per
// image instead of calling the bound reader per pixel.
//
//   PixelRow<Bits>::Get(row, x), ::Set(row, x, v)   Bits = 1, 4, 8, 16, 24, 32
//   DispatchBitCount(bitCount, f)   calls f(PixelRow<Bits>{}) for a stored
//                                   bit count (15 reads as 16); raises for
//                                   any other
//
// Values are the library's pixel values: the palette index for 1, 4 and 8
// bits, the raw word for 16 and 32, R + G x 256 + B x 65536 for 24.
// Typical use:
//   DispatchBitCount(dib.BitCount(), [&](auto px) {
//     for (y...) { uint8_t* row = dib.ScanLine(y); for (x...) px.Get(row, x); }
//   });
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/Exceptions.h"

namespace newvcl32 {

template <int Bits>
struct PixelRow;

template <>
struct PixelRow<1> {
  static constexpr int Bits = 1;
  static uint32_t Get(const uint8_t* row, uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1u; }
  static void Set(uint8_t* row, uint32_t x, uint32_t v) {
    uint8_t mask = uint8_t(0x80u >> (x & 7));
    if (v) row[x >> 3] |= mask; else row[x >> 3] &= uint8_t(~mask);
  }
};

template <>
struct PixelRow<4> {
  static constexpr int Bits = 4;
  static uint32_t Get(const uint8_t* row, uint32_t x) {
    uint8_t b = row[x >> 1];
    return (x & 1) ? (b & 0x0Fu) : (b >> 4);
  }
  static void Set(uint8_t* row, uint32_t x, uint32_t v) {
    uint8_t& b = row[x >> 1];
    if (x & 1) b = uint8_t((b & 0xF0u) | (v & 0x0Fu));
    else b = uint8_t((b & 0x0Fu) | ((v & 0x0Fu) << 4));
  }
};

template <>
struct PixelRow<8> {
  static constexpr int Bits = 8;
  static uint32_t Get(const uint8_t* row, uint32_t x) { return row[x]; }
  static void Set(uint8_t* row, uint32_t x, uint32_t v) { row[x] = uint8_t(v); }
};

template <>
struct PixelRow<16> {
  static constexpr int Bits = 16;
  static uint32_t Get(const uint8_t* row, uint32_t x) {
    const uint8_t* p = row + size_t(x) * 2;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8);
  }
  static void Set(uint8_t* row, uint32_t x, uint32_t v) {
    uint8_t* p = row + size_t(x) * 2;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }
};

// Stored blue, green, red; the value has red in the low byte.
template <>
struct PixelRow<24> {
  static constexpr int Bits = 24;
  static uint32_t Get(const uint8_t* row, uint32_t x) {
    const uint8_t* p = row + size_t(x) * 3;
    return uint32_t(p[2]) | (uint32_t(p[1]) << 8) | (uint32_t(p[0]) << 16);
  }
  static void Set(uint8_t* row, uint32_t x, uint32_t v) {
    uint8_t* p = row + size_t(x) * 3;
    p[0] = uint8_t(v >> 16);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v);
  }
};

template <>
struct PixelRow<32> {
  static constexpr int Bits = 32;
  static uint32_t Get(const uint8_t* row, uint32_t x) {
    uint32_t v;
    std::memcpy(&v, row + size_t(x) * 4, 4);
    return v;
  }
  static void Set(uint8_t* row, uint32_t x, uint32_t v) { std::memcpy(row + size_t(x) * 4, &v, 4); }
};

template <class F>
decltype(auto) DispatchBitCount(int bitCount, F&& f) {
  switch (bitCount) {
    case 1: return f(PixelRow<1>{});
    case 4: return f(PixelRow<4>{});
    case 8: return f(PixelRow<8>{});
    case 15:
    case 16: return f(PixelRow<16>{});
    case 24: return f(PixelRow<24>{});
    case 32: return f(PixelRow<32>{});
  }
  throw vcl::Exception(std::to_string(bitCount) + " bits per pixel format is not supported ");
}

}  // namespace newvcl32
