// Clusters of blobs of like shape, as ClusterizeBlob reports them.
//
//   TClusterInfo    size and ink of a cluster's first blob, and how many joined
//   TClusterArray   contiguous records; PClusterArray owns one
#pragma once

#include <cstdint>
#include <memory>

namespace newvcl32 {

// The ink counts are pixels of value 1 in the halves of the first blob's
// box; the middle row belongs to the upper half and the middle column to the
// left half, also when the side is even.
struct TClusterInfo {
  int32_t W;
  int32_t H;
  int32_t PT;
  int32_t PB;
  int32_t PL;
  int32_t PR;
  int32_t Count;
};
static_assert(sizeof(TClusterInfo) == 28, "seven 32-bit fields, no padding");

using TClusterArray = TClusterInfo[];
// Holds exactly as many records as the count reported with it; nullptr for none.
using PClusterArray = std::unique_ptr<TClusterArray>;

}  // namespace newvcl32
