// Types of the text and picture region finder (layout/text_regions.cpp).
//
//   TRegionClass     the classes kept in TBlobItem::Tag while regions are sorted
//   TRegionPyramid   the blob lists of the levels of the reduced page images
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "container/BlobList.h"

namespace newvcl32 {

enum TRegionClass : int32_t { rcUnknown = 0, rcText = 1, rcPicture = 2 };

// Blobs[k] holds the blobs of level k (entry 0, the page itself, stays
// empty); their rectangles are in page coordinates once examined. Classes
// remembers what ClassifyRegion found for a blob it could not tag, so that a
// blob shared by several larger ones is classified once.
struct TRegionPyramid {
  std::vector<std::unique_ptr<TBlobList>> Blobs;
  std::vector<std::vector<int8_t>> Classes;  // -1: not known yet
};

}  // namespace newvcl32
