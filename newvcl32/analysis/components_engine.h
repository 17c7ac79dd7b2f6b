// The component engine shared by the analysis operations that need a
// library's components without keeping them in a blob list.
//
//   ForEachFullConnected   every 8-connected component of one pixel value of a
//                          1-bit image, as its points in order of discovery,
//                          seeds column by column (SegmentBlobFullConnected's order)
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Geometry.h"

namespace newvcl32 {

class TDIB;

namespace components {

// `color` is a pixel value (0 or 1); the image must be 1-bit. The points
// passed to `visit` are only valid during the call.
void ForEachFullConnected(const TDIB& dib, uint32_t color,
                          const std::function<void(const std::vector<vcl::TPoint>&)>& visit);

}  // namespace components
}  // namespace newvcl32
