// Rounding of computed line coordinates, shared by the line records.
//
//   RoundCoordinate    Round, saturated far beyond any image (range tests)
//   ToCoordinate       Round to a 32-bit coordinate; EIntOverflow beyond it
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/Runtime.h"

namespace newvcl32 {

using namespace vcl;

inline constexpr int64_t kFarCoordinate = int64_t(1) << 62;

// Halves to the even neighbour. Far beyond any image the value saturates, so
// that a crossing far outside still fails a range test instead of raising or
// wrapping into the range. NaN raises EInvalidOp.
inline int64_t RoundCoordinate(Extended v) {
  if (std::isnan(v)) throw EInvalidOp();
  if (v >= Extended(kFarCoordinate)) return kFarCoordinate;
  if (v <= -Extended(kFarCoordinate)) return -kFarCoordinate;
  return Round(v);
}

inline int32_t ToCoordinate(Extended v) { return CheckedCast<int32_t>(RoundCoordinate(v)); }

}  // namespace newvcl32
