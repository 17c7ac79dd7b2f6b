// The component engine shared by the analysis operations that need a
// library's components without keeping them in a blob list.
//
//   ForEachFullConnected   every 8-connected component of one pixel value of a
//                          1-bit image, as its points in order of discovery,
//                          seeds column by column (SegmentBlobFullConnected's order)
//   ForEachGrayRegion      every region of similar gray of an 8-bit image, as
//                          its points and the sum of their grays
//                          (SegmentBlobFullConnectedGray's growth)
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

// The image must be 8-bit; `tolerance` is the strict gray distance a joining
// pixel keeps from the seed and from the running mean. `visit` may rewrite
// the pixels it is handed.
void ForEachGrayRegion(const TDIB& dib, int32_t tolerance,
                       const std::function<void(const std::vector<vcl::TPoint>&, int64_t)>& visit);

}  // namespace components
}  // namespace newvcl32
