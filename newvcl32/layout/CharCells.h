// Small routines of the character-cell operations (layout/char_cells.cpp).
//
//   RectCenterX          the middle column of a rectangle
//   RectIsWide           wider than high
//   CellBoundaryOffset   where a separator lies in an evenly divided row
//
// Rectangles are inclusive. The arithmetic raises EIntOverflow where it
// leaves the 32-bit range.
#pragma once

#include <cstdint>

#include "platform/Geometry.h"
#include "platform/Runtime.h"

namespace newvcl32 {

// R.Left + (R.Right - R.Left) div 2, truncated toward zero.
int32_t RectCenterX(const vcl::TRect& R);
// R.Bottom - R.Top < R.Right - R.Left.
bool RectIsWide(const vcl::TRect& R);

// A row from column A to column B divided into Cells even cells of width
// w = (B - A) / Cells; the separator centred on column C lies
// U = |q - (C - A) / w| from a cell boundary, q = (C - A) div Round(w).
// U near 0 or near 1 means at a boundary. False, U untouched, when Cells < 1.
// Raises EDivByZero when w rounds to 0 (a row narrower than about Cells / 2
// pixels).
bool CellBoundaryOffset(int32_t A, int32_t B, int32_t C, int32_t Cells, vcl::Extended& U);

}  // namespace newvcl32
