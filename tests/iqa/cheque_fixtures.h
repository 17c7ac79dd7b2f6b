// Two-level pages for the cheque measures: white paper on which the tests
// paint black where paper is missing (folds, notches) or where specks lie.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "DIBUnit.h"

namespace cheque {

using newvcl32::TDIB;

// A white 1-bit page with the given resolution in dots per inch.
inline std::unique_ptr<TDIB> Page(int32_t w, int32_t h, int32_t dpiX, int32_t dpiY) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, vcl::pf1bit, dpiX, dpiY);
  d->FillRect(vcl::TRect{0, 0, w - 1, h - 1}, uint32_t(d->GetWhiteValue()));
  return d;
}

inline std::unique_ptr<TDIB> Page(int32_t w, int32_t h, int32_t dpi) { return Page(w, h, dpi, dpi); }

inline void Black(TDIB& d, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  d.FillRect(vcl::TRect{x0, y0, x1, y1}, uint32_t(d.GetBlackValue()));
}

// Paints black every pixel (x, y) for which inside(u, v) holds, u and v
// counting columns and rows from the chosen image corner inwards.
inline void BlackFromCorner(TDIB& d, bool right, bool bottom, const std::function<bool(int32_t, int32_t)>& inside) {
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const int32_t u = right ? w - 1 - x : x, v = bottom ? h - 1 - y : y;
      if (inside(u, v)) d.SetPixelValue(x, y, d.GetBlackValue());
    }
}

}  // namespace cheque
