// Drawing primitives of TDIB: rectangles.
//
//   TDIB::DrawRect    the outline of an inclusive rectangle
//   TDIB::FillRect    an inclusive rectangle filled, clipped to the image
#include <algorithm>

#include "DIBUnit.h"

namespace newvcl32 {

// DrawRect
//   Top, bottom, left and right edges in this order; pixels outside the
//   image are skipped.
void TDIB::DrawRect(const TRect& ARect, uint32_t Color) {
  const int32_t c = int32_t(Color);
  DrawLine(ARect.Left, ARect.Top, ARect.Right, ARect.Top, c);
  DrawLine(ARect.Left, ARect.Bottom, ARect.Right, ARect.Bottom, c);
  DrawLine(ARect.Left, ARect.Top, ARect.Left, ARect.Bottom, c);
  DrawLine(ARect.Right, ARect.Top, ARect.Right, ARect.Bottom, c);
}

// FillRect
//   Corners in any order; clipped to the image. An image without rows or
//   columns raises the integer-overflow error.
void TDIB::FillRect(const TRect& ARect, uint32_t Color) {
  const int64_t w = Width(), h = Height();
  if (w == 0 || h == 0) throw EIntOverflow();
  const int32_t x0 = int32_t(std::max<int64_t>(0, std::min(ARect.Left, ARect.Right)));
  const int32_t x1 = int32_t(std::min<int64_t>(std::max(ARect.Left, ARect.Right), w - 1));
  const int32_t y0 = int32_t(std::max<int64_t>(0, std::min(ARect.Top, ARect.Bottom)));
  const int32_t y1 = int32_t(std::min<int64_t>(std::max(ARect.Top, ARect.Bottom), h - 1));
  if (y1 < y0 || x1 < x0) return;
  for (int32_t y = y0; y <= y1; ++y) DrawLine(x0, y, x1, y, int32_t(Color));
}

}  // namespace newvcl32
