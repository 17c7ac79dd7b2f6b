// Messages that operations across the library raise, and the depth checks
// that raise them. Callers compare these texts, so they are kept exactly.
#pragma once

#include <cstdint>

#include "DIBUnit.h"

namespace newvcl32 {

inline constexpr const char* kNeeds1Bit = "This operation requires 1 bit per pixel bitmap !";
inline constexpr const char* kNeeds8Bit = "This operation requires 8 bit per pixel bitmap !";
inline constexpr const char* kNeeds24Bit = "This operation requires 24 bit per pixel bitmap !";
inline constexpr const char* kSameSize = "This operation requires same size bitmaps !";
inline constexpr const char* kInvalidRect = "Invalid rect !";
inline constexpr const char* kEmptyDIB = "Unable to convert an empty DIB !";

[[noreturn]] inline void RaiseBitDepth(int32_t bits) {
  throw Exception(Format("This operation requires %d bit per pixel bitmap !", bits));
}

inline void RequireBitCount(const TDIB& dib, int32_t bits) {
  if (dib.BitCount() != bits) RaiseBitDepth(bits);
}

// Raises "Invalid rect !" unless the rectangle lies wholly inside the image.
inline void RequireRectInImage(const TDIB& dib, const TRect& r) {
  const TRect image = Rect(0, 0, int32_t(dib.Width()) - 1, int32_t(dib.Height()) - 1);
  if (!RectInRect(r, image)) throw Exception(kInvalidRect);
}

}  // namespace newvcl32
