// Types of the geometric re-mapping operations (layout/warping.cpp).
//
//   TInterpolation   how a source position between pixels becomes a value
//   TXiteMatrix      the least-squares fit's matrices (layout/XiteMatrix.h)
//
// Warp control points are a flat array of doubles, four per point: x, y (the
// position in the result image), u, v (the source column and row it shows).
#pragma once

#include "layout/XiteMatrix.h"

namespace newvcl32 {

enum class TInterpolation : int32_t { ipNearest, ipBilinear, ipCubic };

}  // namespace newvcl32
