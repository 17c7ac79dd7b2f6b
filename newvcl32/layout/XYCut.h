// The node of the XY-cut layout tree (layout/xy_cut.cpp).
//
//   TXYCutNode   a rectangle of the page, its path in the tree and its pieces
//
// A node's path is its parent's followed by "0" for the first child and "1"
// for the second; the root's is "0". The cut gives a node at most two
// children (top and bottom, or left and right, in that order), so the paths
// are unique and their string order is the reading order of the leaves.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace newvcl32 {

struct TXYCutNode {
  TXYCutNode() = default;
  TXYCutNode(const TXYCutNode&) = delete;
  TXYCutNode& operator=(const TXYCutNode&) = delete;
  // Releases the subtree without recursion, however deep it is.
  ~TXYCutNode();

  int32_t ChildCount() const { return int32_t(Children.size()); }
  // A new last child with the path its position gives it.
  TXYCutNode& AddChild(const vcl::TRect& R);

  vcl::TRect Rect;  // inclusive, image coordinates
  std::string Path;
  std::vector<std::unique_ptr<TXYCutNode>> Children;
};

}  // namespace newvcl32
