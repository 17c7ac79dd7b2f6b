// Images built in code, and small readers of their pixels, shared by the
// test programs.
//
//   Image     a new image whose pixel values come from a function of (x, y),
//             or all one value
//   Blank     a new image, every pixel value 0
//   Gray      an 8-bit image of gray levels from a function of (x, y), or
//             from rows of levels
//   PixelRows, PixelList   the pixel values as rows, or row after row in one list
//   SamePixels  same size, format and pixel values
//   Rgb       a 24-bit pixel value from its three channels
//   Rows      the picture as strings, '#' where a pixel holds a value
//   Block     a copy of the whole memory block (header, palette, pixels)
//   MessageOf the message of the exception an action raises, "" if none
//   ExpectMessage  the action raises the library's Exception with this text
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "DIBUnit.h"

namespace fixtures {

using newvcl32::TDIB;
using vcl::TPixelFormat;

inline std::unique_ptr<TDIB> Blank(int32_t w, int32_t h, TPixelFormat pf, int32_t dpi = 300) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf, dpi, dpi);
  return d;
}

template <class F = int32_t>
std::unique_ptr<TDIB> Image(int32_t w, int32_t h, TPixelFormat pf, F value = 0, int32_t dpi = 300) {
  auto d = Blank(w, h, pf, dpi);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      if constexpr (std::is_invocable_v<F, int32_t, int32_t>)
        d->SetPixelValue(x, y, int32_t(value(x, y)));
      else
        d->SetPixelValue(x, y, int32_t(value));
    }
  return d;
}

template <class F>
std::unique_ptr<TDIB> Gray(int32_t w, int32_t h, F level) {
  return Image(w, h, vcl::pf8bit, [&](int32_t x, int32_t y) { return uint8_t(level(x, y)); });
}

// Rows of pixel values, top row first.
using Levels = std::vector<std::vector<int>>;

inline std::unique_ptr<TDIB> Gray(const Levels& rows) {
  return Image(int32_t(rows[0].size()), int32_t(rows.size()), vcl::pf8bit,
               [&](int32_t x, int32_t y) { return rows[size_t(y)][size_t(x)]; });
}

inline Levels PixelRows(const TDIB& d) {
  Levels v(d.Height(), std::vector<int>(d.Width()));
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) v[size_t(y)][size_t(x)] = d.GetPixelValue(x, y);
  return v;
}

inline std::vector<int32_t> PixelList(const TDIB& d) {
  std::vector<int32_t> v;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y)
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) v.push_back(d.GetPixelValue(x, y));
  return v;
}

inline bool SamePixels(const TDIB& a, const TDIB& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() && a.PixelFormat() == b.PixelFormat() &&
         PixelList(a) == PixelList(b);
}

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r + g * 256 + b * 65536; }

inline std::vector<std::string> Rows(const TDIB& d, int32_t v) {
  std::vector<std::string> rows;
  for (int32_t y = 0; y < int32_t(d.Height()); ++y) {
    std::string r;
    for (int32_t x = 0; x < int32_t(d.Width()); ++x) r += d.GetPixelValue(x, y) == v ? '#' : '.';
    rows.push_back(r);
  }
  return rows;
}

inline std::vector<uint8_t> Block(const TDIB& d) {
  return std::vector<uint8_t>(d.DibInfoPointer(), d.DibInfoPointer() + d.MemorySize());
}

inline std::string MessageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

inline void ExpectMessage(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const vcl::Exception& e) {
    EXPECT_EQ(e.what(), message);
  }
}

}  // namespace fixtures
