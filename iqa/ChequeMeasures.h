// The two cheque measures of one scanned side. They read the image only and
// live beside the quality engine rather than in TDIB, so that the image
// library does not depend on the engine.
//
//   Check21     folded corners, fold or tear zones along the four edges and the
//               piggy-back pattern (check21.cpp)
//   CalcNoise   small isolated black specks per square inch (spot_noise.cpp)
#pragma once

#include <cstdint>

#include "DIBUnit.h"

namespace iqa {

using newvcl32::TBlobList;
using newvcl32::TDIB;
using vcl::TPoint;

// Check21
//   Image: a two-level image of the document alone, in which missing paper
//   shows as black (GetBlackValue) touching the image border; the engine
//   passes a 1-bit image and the depth is not tested.
//   On return the four corner sizes are in hundredths of an inch, X along the
//   horizontal (top or bottom) edge and Y along the vertical one, (0, 0) for
//   a corner without a fold. The fold or tear zones found along each edge are
//   appended to its list as rectangles (only Rect set); the lists are not
//   cleared, and every item in them, old or new, is divided by the resolution.
//   PiggyBack: a block at one end of the top edge matches, within 10 percent
//   in length and depth, the block at the opposite end of the bottom edge.
//   Returns the number of zones appended.
// Notes
//   1. The corner sizes are set before the zones are converted: a resolution
//      that rounds to 0 dpi raises EZeroDivide (EInvalidOp for 0 / 0) at the
//      first division by it, leaving what was converted before converted.
//   2. An image without rows or columns raises EIntOverflow; one narrower or
//      lower than 2 pixels has no corner to fold.
int32_t Check21(const TDIB& Image, TPoint& TopLeftAngle, TPoint& TopRightAngle, TPoint& BottomRightAngle,
                TPoint& BottomLeftAngle, TBlobList& TopEdgeTearFold, TBlobList& RightEdgeTearFold,
                TBlobList& BottomEdgeTearFold, TBlobList& LeftEdgeTearFold, bool& PiggyBack);

// CalcNoise
//   Image: 1-bit only, else "This operation requires 1 bit per pixel bitmap !".
//   WMax, HMax: the largest speck in pixels (inclusive width and height); a
//   value below 1 means half a millimetre at that axis's resolution, or 2
//   where that rounds to 0.
//   Returns the 8-connected black components that fit the limits and have a
//   pixel inside the scan area (a quarter inch in from the left and top, one
//   pixel less from the right and bottom), per square inch of the whole image.
//   The count is scaled in 64 bits; a resolution of 0 or below gives 0.
int32_t CalcNoise(const TDIB& Image, int32_t WMax, int32_t HMax);

}  // namespace iqa
