// Small two-level images built in code for the component, clean-up and
// area tests, beside the shared image fixtures.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DIBUnit.h"
#include "ImageFixtures.h"

namespace fixtures {

using namespace newvcl32;

// A 1-bit image drawn with '#' for black and any other character for white.
// whiteFirst puts white at palette entry 0 (black value 1).
inline std::unique_ptr<TDIB> Mono(const std::vector<std::string>& rows, bool whiteFirst = false) {
  auto d = std::make_unique<TDIB>();
  d->New(int32_t(rows.empty() ? 0 : rows[0].size()), int32_t(rows.size()), pf1bit, 300, 300);
  if (whiteFirst) {
    d->Palette()[0] = RGBQUAD{255, 255, 255, 0};
    d->Palette()[1] = RGBQUAD{0, 0, 0, 0};
  }
  const int32_t black = d->GetBlackValue(), white = d->GetWhiteValue();
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) d->SetPixelValue(int32_t(x), int32_t(y), rows[y][x] == '#' ? black : white);
  return d;
}

// A blank 1-bit page (palette black, white) with black rectangles.
inline std::unique_ptr<TDIB> MonoPage(int32_t w, int32_t h, const std::vector<TRect>& blacks = {}) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf1bit, 300, 300);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) d->SetPixelValue(x, y, 1);
  for (const TRect& r : blacks)
    for (int32_t y = r.Top; y <= r.Bottom; ++y)
      for (int32_t x = r.Left; x <= r.Right; ++x) d->SetPixelValue(x, y, 0);
  return d;
}

// An image of any format whose pixel (x, y) is f(x, y).
inline std::unique_ptr<TDIB> Image(TPixelFormat format, int32_t w, int32_t h,
                                   const std::function<int32_t(int32_t, int32_t)>& f) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, format, 300, 300);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) d->SetPixelValue(x, y, f(x, y));
  return d;
}

// A pseudo-random level for (x, y, seed), stable across runs.
inline int32_t Noise(int32_t x, int32_t y, int32_t seed = 1) {
  uint32_t v = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
  v ^= v >> 13;
  v *= 0x5bd1e995u;
  v ^= v >> 15;
  return int32_t(v & 0xFF);
}

}  // namespace fixtures
