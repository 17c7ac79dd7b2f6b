// The label plane of EdgeThreshold and its region resolution, shared by
// analysis/edge_threshold.cpp and its tests.
//
//   TEdgeLabelPlane        one label byte per pixel, rows from the top
//   ResolveLabelRegions    relabels the 4-connected regions of one label by
//                          the labels around them
#pragma once

#include <cstdint>
#include <vector>

namespace newvcl32::edge_labels {

constexpr uint8_t kDark = 0;         // darker than its ring
constexpr uint8_t kConfirmed = 64;   // dark, and confirmed by its surroundings
constexpr uint8_t kUndecided = 148;  // low activity, flat ring, or a reset spot
constexpr uint8_t kLight = 255;      // lighter than its ring

struct TEdgeLabelPlane {
  int32_t Width = 0;
  int32_t Height = 0;
  std::vector<uint8_t> Labels;  // Width x Height

  uint8_t& At(int32_t x, int32_t y) { return Labels[size_t(y) * size_t(Width) + size_t(x)]; }
};

// Takes the regions of RegionValue (kUndecided, kDark or kLight) in the order
// of their first pixel in a row-by-row scan and gives a region NewValue when
// its ratio is above one half; a region relabelled earlier counts with its new
// label for the later ones. The ratio is over the labels of the pixels around
// the region, each counted once (kDark and kConfirmed count as dark):
//   kUndecided   dark / (light + dark)
//   kDark        light / (light + undecided)
//   kLight       dark / (dark + undecided)
// A region with nothing to weigh (0 / 0) keeps its label.
// Raises "Wrong pixel_value" for another RegionValue and "chk_pix Error!" for
// a label around a region other than the four above.
void ResolveLabelRegions(TEdgeLabelPlane& Plane, uint8_t RegionValue, uint8_t NewValue);

}  // namespace newvcl32::edge_labels
