// Pages built in code for the benchmarks.
//
//   kA4W, kA4H  an A4 page at 300 dpi
//   GrayPage    an 8-bit page: a smooth background with dark text-like strokes
//   StrokePage  a 1-bit A4 page (palette black, white) of short 3-pixel
//               strokes in lines, like scanned handwriting
//   TestData    the path of a file of the shared test data
//   ColourCheque, GrayCheque
//               the 300-dpi colour cheque as decoded (24 bits), and made gray
//               by SetPixelFormat(pf8bit); each read once per process
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "DIBUnit.h"

namespace bench {

constexpr int32_t kA4W = 2480, kA4H = 3508;

inline std::unique_ptr<newvcl32::TDIB> GrayPage(int32_t w = kA4W, int32_t h = kA4H) {
  auto d = std::make_unique<newvcl32::TDIB>();
  d->New(w, h, vcl::pf8bit, 300, 300);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = d->ScanLine(y);
    for (int32_t x = 0; x < w; ++x) {
      int32_t v = 200 + (x * 7 + y * 3) % 40;
      if ((y / 12) % 4 == 0 && (x / 5) % 3 != 2) v = 30 + (x + y) % 50;
      row[x] = uint8_t(v);
    }
  }
  return d;
}

inline std::unique_ptr<newvcl32::TDIB> StrokePage(uint32_t seed, int32_t firstLeft) {
  auto page = std::make_unique<newvcl32::TDIB>();
  page->New("A4", vcl::pf1bit, 300);
  const int32_t w = int32_t(page->Width()), h = int32_t(page->Height());
  for (int32_t y = 0; y < h; ++y) std::memset(page->ScanLine(y), 0xFF, page->BytesPerLine());
  auto next = [&seed] { return (seed = seed * 134775813u + 1u) >> 16; };
  for (int32_t top = 150; top + 30 < h - 150; top += 55)
    for (int32_t left = firstLeft; left + 22 < w - 150; left += 20 + int32_t(next() % 12))
      for (int s = 0, strokes = 2 + int(next() % 3); s < strokes; ++s) {
        const bool vertical = next() % 2;
        const int32_t x0 = left + int32_t(next() % 14), y0 = top + int32_t(next() % 20), len = 8 + int32_t(next() % 14);
        for (int32_t i = 0; i < len; ++i)
          for (int32_t t = 0; t < 3; ++t)
            newvcl32::PixelRow<1>::Set(page->ScanLine(vertical ? y0 + i : y0 + t), uint32_t(vertical ? x0 + t : x0 + i), 0);
      }
  return page;
}

inline std::string TestData(const char* relative) { return std::string(IQA_TESTDATA_DIR) + "/" + relative; }

inline const newvcl32::TDIB& ColourCheque() {
  static const std::unique_ptr<newvcl32::TDIB> page = [] {
    auto d = std::make_unique<newvcl32::TDIB>();
    d->LoadFromFile(TestData("cheques/idrbt_cheque_100828.jpg"));
    return d;
  }();
  return *page;
}

inline const newvcl32::TDIB& GrayCheque() {
  static const std::unique_ptr<newvcl32::TDIB> page = [] {
    auto d = ColourCheque().Duplicate();
    d->SetPixelFormat(vcl::pf8bit);
    return d;
  }();
  return *page;
}

}  // namespace bench
