// Synthetic skewed pages shared by the skew tests.
#pragma once

#include <cmath>
#include <memory>
#include <numbers>

#include "DIBUnit.h"

namespace skewtest {

using namespace newvcl32;

// A blank page of the given format: white everywhere (1-bit: the white index).
inline std::unique_ptr<TDIB> Page(int32_t w, int32_t h, TPixelFormat pf, int32_t dpi = 300) {
  auto d = std::make_unique<TDIB>();
  d->New(w, h, pf, dpi, dpi);
  d->BlankAll();
  return d;
}

// Paints a bar `thickness` rows thick from column x0 to x1 whose top edge
// passes through (xc, yc) and rises by `angle` degrees to the right (row
// indices shrink with x for a positive angle).
inline void Bar(TDIB& d, int32_t x0, int32_t x1, int32_t xc, int32_t yc, double angle, int32_t thickness,
                int32_t value) {
  const double t = std::tan(angle * std::numbers::pi / 180);
  for (int32_t x = x0; x <= x1; ++x) {
    const int32_t y = yc - int32_t(std::lround((x - xc) * t));
    for (int32_t k = 0; k < thickness; ++k)
      if (y + k >= 0 && y + k < int32_t(d.Height())) d.SetPixelValue(x, y + k, value);
  }
}

// Text-like lines: `lines` bars of `thickness` rows, `pitch` rows apart,
// across most of the page's width.
inline void TextLines(TDIB& d, double angle, int32_t lines, int32_t pitch, int32_t thickness, int32_t value) {
  const int32_t w = int32_t(d.Width()), h = int32_t(d.Height());
  const int32_t top = (h - (lines - 1) * pitch) / 2;
  for (int32_t i = 0; i < lines; ++i) Bar(d, w / 10, w - 1 - w / 10, w / 2, top + i * pitch, angle, thickness, value);
}

}  // namespace skewtest
