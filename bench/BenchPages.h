// Pages built in code for the benchmarks.
//
//   kA4W, kA4H  an A4 page at 300 dpi
//   GrayPage    an 8-bit page: a smooth background with dark text-like strokes
#pragma once

#include <cstdint>
#include <memory>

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

}  // namespace bench
